#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace kesto::platform {

std::FILE* CreateOutputFile(const std::string& path, bool binary) {
    // /tmp is shared by every user: never write through a link planted at the name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, binary ? "wb" : "w");
    if (file == nullptr) close(fd);
    return file;
}

std::FILE* OpenInputFileExclusive(const std::string& path) {
    // POSIX has no sharing modes; a plain read-only open.
    return std::fopen(path.c_str(), "rbe");
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool EntryExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace kesto::platform
