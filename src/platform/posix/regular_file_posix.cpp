#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace kesto::platform {

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, FileBytes* bytes) {
    // Non-blocking, so that a FIFO at the name cannot hold the call; only a regular file is read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= maxBytes;
    FileBytes read;
    if (ok) {
        read.size = static_cast<std::size_t>(st.st_size);
        try {
            read.data.reset(new unsigned char[read.size > 0 ? read.size : 1]);
        } catch (...) {
            close(fd);
            throw;
        }
    }
    for (std::size_t done = 0; ok && done < read.size;) {
        ssize_t n = ::read(fd, read.data.get() + done, read.size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;  // the file became shorter than its size said
        else done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (ok) *bytes = std::move(read);
    return ok;
}

}  // namespace kesto::platform
