#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// The names of a process's temporary files: ".kesto-<pid>-<16 hex digits>" and ".tmp", or ".WLT"
// and ".Bmp" for a decoder run; ".d" was an earlier version's work folder. The random digits
// make a name no one can take in advance; the pid lets a later call tell a killed process's.
constexpr char kOwnNamePrefix[] = ".kesto-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr const char* kOwnSuffixes[] = {kTemporarySuffix, ".WLT", ".Bmp"};
constexpr char kWorkFolderSuffix[] = ".d";
constexpr char kWorkFolderNames[][6] = {"p.WLT", "p.Bmp"};  // all an earlier read put in its work folder
constexpr int kNameAttempts = 16;  // new names after a collision, which only a failing random source makes likely

// A new own name in directory (a prefix ending in '/', or empty); empty when the system gives
// no random bytes.
std::string OwnName(const std::string& directory, const char* suffix) {
    std::uint64_t random = 0;
    for (std::size_t got = 0; got < sizeof random;) {
        ssize_t n = getrandom(reinterpret_cast<char*>(&random) + got, sizeof random - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::string();
        got += static_cast<std::size_t>(n);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-%016llx%s", kOwnNamePrefix, static_cast<long>(getpid()),
                  static_cast<unsigned long long>(random), suffix);
    return directory + name;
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

// Parses ".kesto-<pid>-<n><suffix>" (n up to 16 hex digits); the pid, or 0 when name is none
// of ours with that suffix.
pid_t OwnNamePid(const char* name, const char* suffix) {
    if (std::strncmp(name, kOwnNamePrefix, sizeof kOwnNamePrefix - 1) != 0) return 0;
    const char* p = name + sizeof kOwnNamePrefix - 1;
    long long pid = 0;
    const char* digits = p;
    for (; *p >= '0' && *p <= '9' && p - digits < 10; ++p) pid = pid * 10 + (*p - '0');
    if (p == digits || *p != '-' || pid <= 0 || pid > 0x7FFFFFFF) return 0;
    const char* counter = ++p;
    while (((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) && p - counter < 16) ++p;
    return p != counter && std::strcmp(p, suffix) == 0 ? static_cast<pid_t>(pid) : 0;
}

// A process that no longer runs: kill(pid, 0) finds none (EPERM means it runs as another user).
bool ProcessGone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes an earlier read's work folder name inside dirFd: only the names that read made in
// it (never through a link), then the folder, which stays when it holds anything else.
void RemoveWorkFolderAt(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid())
        for (const char* inner : kWorkFolderNames) unlinkat(fd, inner, 0);
    close(fd);
    unlinkat(dirFd, name, AT_REMOVEDIR);
}

// No one but this user can rename or remove an entry of the folder: it is sticky, or this
// user's own and writable by no one else.
bool OnlyOwnerReplacesEntries(const struct stat& folder) {
    return S_ISDIR(folder.st_mode) &&
           ((folder.st_mode & S_ISVTX) != 0 || (folder.st_uid == geteuid() && (folder.st_mode & 022) == 0));
}

// The folders this process has looked through for leftovers: the first call in each looks, and
// a process that writes in more folders than this forgets the oldest.
class LookedFolders {
public:
    // True the first time a folder is seen (and again once it has been forgotten).
    bool FirstLook(const struct stat& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Identity& seen : seen_)
            if (seen.device == folder.st_dev && seen.inode == folder.st_ino) return false;
        seen_[next_] = {folder.st_dev, folder.st_ino};
        next_ = (next_ + 1) % kFolders;
        return true;
    }

    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& seen : seen_) seen = {};
    }

private:
    static constexpr std::size_t kFolders = 64;
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::mutex mutex_;
    Identity seen_[kFolders];
    std::size_t next_ = 0;
};

LookedFolders g_lookedFolders;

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

long long RegularFileSize(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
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
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = OwnName(directory, kTemporarySuffix);
        if (temporary.empty()) return false;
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

bool OthersCanReplaceEntries(const std::string& path) {
    const std::string directory = DirectoryPart(path);
    struct stat st;
    return stat(directory.empty() ? "." : directory.c_str(), &st) != 0 || !OnlyOwnerReplacesEntries(st);
}

std::string CreateDecoderFiles(const std::string& path, const void* data, std::size_t size) {
    const std::string directory = DirectoryPart(path);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string stem = OwnName(directory, "");
        if (stem.empty()) break;
        const std::string bmp = stem + ".Bmp", wlt = stem + ".WLT";
        // The output's name first: the decoder then writes into a file this process made.
        int fd = open(bmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0 || close(fd) != 0) break;
        fd = open(wlt.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode);
        const bool taken = fd < 0 && errno == EEXIST;
        bool ok = fd >= 0 && WriteAll(fd, data, size);
        if (fd >= 0 && close(fd) != 0) ok = false;
        if (ok) return stem;
        if (fd >= 0) unlink(wlt.c_str());
        unlink(bmp.c_str());
        if (!taken) break;
    }
    return std::string();
}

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

bool MoveOwnNewFile(const std::string& from, const std::string& to, FileAccess access) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const mode_t mode = MovedFileMode(st, to, access);
    // By name: in such a folder no one else can put a link at it between the look and the change.
    if ((st.st_mode & 07777) != mode && chmod(from.c_str(), mode) != 0) return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

void RemoveLeftoversBeside(const std::string& path) {
    const std::string directory = DirectoryPart(path);
    const char* name = directory.empty() ? "." : directory.c_str();
    struct stat seen, opened;
    if (stat(name, &seen) != 0 || !OnlyOwnerReplacesEntries(seen) || !g_lookedFolders.FirstLook(seen)) return;
    DIR* folder = opendir(name);
    if (folder == nullptr) return;
    const int dirFd = dirfd(folder);
    // The folder looked at is the one read (it may have been swapped in between).
    if (fstat(dirFd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
        !OnlyOwnerReplacesEntries(opened)) {
        closedir(folder);
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        const char* entryName = entry->d_name;
        if (std::strncmp(entryName, kOwnNamePrefix, sizeof kOwnNamePrefix - 1) != 0) continue;
        pid_t file = 0;
        for (const char* suffix : kOwnSuffixes)
            if (file == 0) file = OwnNamePid(entryName, suffix);
        pid_t work = file == 0 ? OwnNamePid(entryName, kWorkFolderSuffix) : 0;
        if ((file == 0 && work == 0) || !ProcessGone(file != 0 ? file : work)) continue;
        struct stat st;
        if (fstatat(dirFd, entryName, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) continue;
        if (file != 0 && S_ISREG(st.st_mode)) unlinkat(dirFd, entryName, 0);
        if (work != 0 && S_ISDIR(st.st_mode)) RemoveWorkFolderAt(dirFd, entryName);
    }
    closedir(folder);
}

namespace testing {
void LimitWrittenBytes(long long bytes) { g_writeRoom.store(bytes < 0 ? -1 : bytes); }
void ForgetLookedFolders() { g_lookedFolders.Forget(); }
}  // namespace testing

}  // namespace kesto::platform
