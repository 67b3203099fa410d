#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace kesto::platform {

namespace {

// A new file at a caller's path gets 0644 less the umask, as any program's new file; the files
// a read creates are 0600, as card data is personal.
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

// The names of a process's temporary files and work folders: ".kesto-<pid>-<n>" and ".tmp" or
// ".d". The pid in them lets a later call tell the leftovers of a killed process.
constexpr char kOwnNamePrefix[] = ".kesto-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kWorkFolderSuffix[] = ".d";

std::string OwnName(const std::string& directory, const char* suffix) {
    static std::atomic<unsigned> counter{0};
    return directory + kOwnNamePrefix + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix;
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

// What a file taking path's name replaces there, for the mode it may pass on.
struct Replaced {
    bool any = false;  // some entry has the name
    bool own = false;  // a regular file of this user's with no other name: its mode is kept
    mode_t mode = 0;
};

Replaced LookAtName(const std::string& path) {
    Replaced replaced;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return replaced;
    replaced.any = true;
    // Another user's file, or one linked in from elsewhere, never passes its mode on.
    replaced.own = S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
    replaced.mode = st.st_mode & 07777;
    return replaced;
}

// Parses ".kesto-<pid>-<n><suffix>"; the pid, or 0 when name is none of ours.
pid_t OwnNamePid(const char* name, const char* suffix) {
    if (std::strncmp(name, kOwnNamePrefix, sizeof kOwnNamePrefix - 1) != 0) return 0;
    const char* p = name + sizeof kOwnNamePrefix - 1;
    long long pid = 0;
    const char* digits = p;
    for (; *p >= '0' && *p <= '9' && p - digits < 10; ++p) pid = pid * 10 + (*p - '0');
    if (p == digits || *p != '-' || pid <= 0 || pid > 0x7FFFFFFF) return 0;
    const char* counter = ++p;
    while (*p >= '0' && *p <= '9' && p - counter < 10) ++p;
    return p != counter && std::strcmp(p, suffix) == 0 ? static_cast<pid_t>(pid) : 0;
}

// A process that no longer runs: kill(pid, 0) finds none (EPERM means it runs as another user).
bool ProcessGone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the regular files (and links, as links) in the folder name inside dirFd, then the
// folder; never follows a link, and leaves a folder that holds anything else.
void RemoveWorkFolderAt(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    DIR* folder = fstat(fd, &st) == 0 && st.st_uid == geteuid() ? fdopendir(fd) : nullptr;
    if (folder == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        struct stat inner;
        if (fstatat(fd, entry->d_name, &inner, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(inner.st_mode))
            unlinkat(fd, entry->d_name, 0);
    }
    closedir(folder);
    unlinkat(dirFd, name, AT_REMOVEDIR);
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

bool IsDirectoryEntry(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size, FileAccess access) {
    if (path.empty() || path.back() == '/') return false;
    const Replaced replaced = access == FileAccess::Fixed ? Replaced() : LookAtName(path);
    mode_t mode = access == FileAccess::Caller && !replaced.any ? kSharedFileMode : kOwnerOnlyFileMode;
    // The new file is made beside the destination, so that the rename stays on one file system.
    const std::string directory = DirectoryPart(path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = OwnName(directory, kTemporarySuffix);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = !replaced.own || fchmod(fd, replaced.mode) == 0;
    ok = ok && WriteAll(fd, data, size);
    if (close(fd) != 0) ok = false;
    // rename replaces a link at the name, never the file it points to; in a sticky folder it
    // refuses another user's entry.
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

std::string CreateWorkDirectory(const std::string& directory) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = OwnName(directory, kWorkFolderSuffix);
        // Fails when anything has the name: the folder is always one this call made.
        if (mkdir(path.c_str(), 0700) == 0) return path;
        if (errno != EEXIST) break;
    }
    return std::string();
}

bool RemoveEmptyDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

// The mode a moved file gets at to: the replaced file's, else its own, never widened: 0600 at
// most, as its creator's umask allowed.
mode_t MovedFileMode(const struct stat& file, const std::string& to, FileAccess access) {
    const Replaced replaced = access == FileAccess::Fixed ? Replaced() : LookAtName(to);
    return replaced.own ? replaced.mode
                        : access == FileAccess::Caller && !replaced.any ? file.st_mode & 07777
                                                                        : file.st_mode & kOwnerOnlyFileMode;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, FileAccess access) {
    // Opened, not followed, and never read: only its type and mode are wanted.
    int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const mode_t mode = ok ? MovedFileMode(st, to, access) : 0;
    ok = ok && ((st.st_mode & 07777) == mode || fchmod(fd, mode) == 0);
    close(fd);
    return ok && rename(from.c_str(), to.c_str()) == 0;
}

bool MoveOutOfWorkDirectory(const std::string& from, const std::string& to, FileAccess access) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const mode_t mode = MovedFileMode(st, to, access);
    // By name: no one else can put a link at it in the work folder between the look and the change.
    if ((st.st_mode & 07777) != mode && chmod(from.c_str(), mode) != 0) return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

bool WriteNewFile(const std::string& path, const void* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size);
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(path.c_str());
    return ok;
}

void RemoveLeftoversBeside(const std::string& path) {
    const std::string directory = DirectoryPart(path);
    DIR* folder = opendir(directory.empty() ? "." : directory.c_str());
    if (folder == nullptr) return;
    const int dirFd = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        pid_t file = OwnNamePid(name, kTemporarySuffix), work = OwnNamePid(name, kWorkFolderSuffix);
        if ((file == 0 && work == 0) || !ProcessGone(file != 0 ? file : work)) continue;
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) continue;
        if (file != 0 && S_ISREG(st.st_mode)) unlinkat(dirFd, name, 0);
        if (work != 0 && S_ISDIR(st.st_mode)) RemoveWorkFolderAt(dirFd, name);
    }
    closedir(folder);
}

namespace testing {
void LimitWrittenBytes(long long bytes) { g_writeRoom.store(bytes < 0 ? -1 : bytes); }
}  // namespace testing

}  // namespace kesto::platform
