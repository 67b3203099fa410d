#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size) {
    // The new file is made beside the destination, so that the rename stays on one file system.
    static std::atomic<unsigned> counter{0};
    std::string::size_type slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = directory + ".kesto-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    // rename replaces a link at the name, never the file it points to.
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

}  // namespace kesto::platform
