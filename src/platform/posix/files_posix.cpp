#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace kesto::platform {

namespace {

// A new file at a caller's path gets 0644 less the umask, as any program's new file; a
// replaced file keeps its mode; the files a read creates are 0600, as card data is personal.
constexpr mode_t kSharedFileMode = 0644;
constexpr mode_t kOwnerOnlyFileMode = 0600;

std::string DirectoryPart(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens path without following a link and without waiting on a FIFO or device; -1 unless it
// is a regular file.
int OpenRegularFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::atomic<long long> g_writeRoom{-1};  // bytes writes may still take; negative: no limit

// write(), cut short where a test's limit ends.
ssize_t LimitedWrite(int fd, const char* bytes, std::size_t size) {
    long long room = g_writeRoom.load();
    if (room >= 0 && static_cast<unsigned long long>(room) < size) size = static_cast<std::size_t>(room);
    if (size == 0) {
        errno = ENOSPC;
        return -1;
    }
    ssize_t n = write(fd, bytes, size);
    if (room >= 0 && n > 0) g_writeRoom -= n;
    return n;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        ssize_t n = LimitedWrite(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The mode the file at path gives the one that replaces it: its own when it is a regular file.
bool ReplacedMode(const std::string& path, mode_t* mode) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *mode = st.st_mode & 07777;
    return true;
}

}  // namespace

std::FILE* CreateOutputFile(const std::string& path, bool binary) {
    // Never through a link planted at the name, never into a FIFO or device.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kSharedFileMode);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, O_WRONLY) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, binary ? "wb" : "w");
    if (file == nullptr) close(fd);
    return file;
}

std::FILE* OpenInputFileExclusive(const std::string& path) {
    // POSIX has no sharing modes; a read-only open of a regular file.
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool EntryExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size, bool ownerOnly) {
    if (path.empty() || path.back() == '/') return false;
    // The new file is made beside the destination, so that the rename stays on one file system.
    static std::atomic<unsigned> counter{0};
    const std::string directory = DirectoryPart(path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = directory + ".kesto-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  ownerOnly ? kOwnerOnlyFileMode : kSharedFileMode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    mode_t mode;
    bool ok = !ReplacedMode(path, &mode) || fchmod(fd, mode) == 0;
    ok = ok && WriteAll(fd, data, size);
    if (close(fd) != 0) ok = false;
    // rename replaces a link at the name, never the file it points to.
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

std::string CreateWorkDirectory(const std::string& directory) {
    std::string pattern = directory + ".kesto-XXXXXX";
    // mkdtemp makes a directory of its own, mode 0700, or fails.
    if (mkdtemp(&pattern[0]) == nullptr) return std::string();
    return pattern;
}

bool RemoveEmptyDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool MoveIntoPlace(const std::string& from, const std::string& to, bool ownerOnly) {
    int fd = OpenRegularFile(from, O_RDONLY);
    if (fd < 0) return false;
    mode_t mode;
    bool ok = ReplacedMode(to, &mode) ? fchmod(fd, mode) == 0 : !ownerOnly || fchmod(fd, kOwnerOnlyFileMode) == 0;
    close(fd);
    return ok && rename(from.c_str(), to.c_str()) == 0;
}

namespace testing {
void LimitWrittenBytes(long long bytes) { g_writeRoom.store(bytes < 0 ? -1 : bytes); }
}  // namespace testing

}  // namespace kesto::platform
