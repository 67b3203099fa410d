#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "audit/trail_store.h"

namespace kesto_cli {

namespace {

constexpr const char* kTrailName = "audit.jsonl";
constexpr const char* kSecretName = "audit.key";
constexpr std::size_t kSecretBytes = 32;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::string Why(const std::string& what, const std::string& path) { return what + " " + path + ": " + std::strerror(errno); }

// The folder, made 0700 with the folders above it when missing; refused unless it is the user's
// and no one else may write it (whoever may could swap the trail between two writes).
bool OpenFolder(const std::string& path, Descriptor& folder, std::string& why) {
    for (std::size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return why = Why("cannot make", part), false;
    }
    folder.Reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (folder.get() < 0 || fstat(folder.get(), &st) != 0) return why = Why("cannot open", path), false;
    if (st.st_uid != geteuid() || (st.st_mode & 022) != 0)
        return why = path + " is not this user's own folder, or others may write it", false;
    return true;
}

// A file of the user's own, one name only, that no one else may open.
bool OwnFile(int fd, const std::string& path, std::string& why) {
    struct stat st;
    if (fstat(fd, &st) != 0) return why = Why("cannot inspect", path), false;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 || st.st_nlink != 1)
        return why = path + " is not a file of this user's alone (mode 600, one name)", false;
    return true;
}

// The name's file, opened without following a link; made fresh (O_EXCL) when there is none.
int OpenOrMake(int folder, const char* name, int flags) {
    int fd = openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = openat(folder, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    return fd;
}

std::string Rotated(int n) { return std::string(kTrailName) + (n == 0 ? "" : "." + std::to_string(n)); }

}  // namespace

std::string TrailFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/kesto";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/kesto";
    return {};
}

bool AppendTrailLine(const std::string& folderPath, const std::string& line, std::string& why) {
    Descriptor folder;
    if (!OpenFolder(folderPath, folder, why)) return false;
    const std::string path = folderPath + "/" + kTrailName;
    // Another process may rotate between the open and the lock: then the name holds a new file.
    for (int attempt = 0; attempt < 4; ++attempt) {
        Descriptor file(OpenOrMake(folder.get(), kTrailName, O_WRONLY | O_APPEND));
        if (file.get() < 0) return why = Why(errno == ELOOP ? "refusing the link" : "cannot open", path), false;
        if (!OwnFile(file.get(), path, why)) return false;
        if (flock(file.get(), LOCK_EX) != 0) return why = Why("cannot lock", path), false;
        struct stat held, named;
        if (fstat(file.get(), &held) != 0 || fstatat(folder.get(), kTrailName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev)
            continue;
        if (held.st_size > 0 && held.st_size + static_cast<long long>(line.size()) + 1 > kTrailRotateBytes) {
            for (int n = kTrailKeptFiles; n > 0; --n)
                if (renameat(folder.get(), Rotated(n - 1).c_str(), folder.get(), Rotated(n).c_str()) != 0 && errno != ENOENT)
                    return why = Why("cannot rotate", path), false;
            continue;  // the lock goes with the old file; the next round makes the new one
        }
        std::string text = line + "\n";
        ssize_t wrote = write(file.get(), text.data(), text.size());  // O_APPEND: one write, never interleaved
        if (wrote != static_cast<ssize_t>(text.size())) return why = Why("cannot write", path), false;
        return true;
    }
    return why = path + " kept changing while being written", false;
}

bool TrailSecret(const std::string& folderPath, std::string& secret, std::string& why) {
    Descriptor folder;
    if (!OpenFolder(folderPath, folder, why)) return false;
    const std::string path = folderPath + "/" + kSecretName;
    Descriptor file(openat(folder.get(), kSecretName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 && errno == ENOENT) {
        // Written whole under a name of this process's, then linked to the name: a second process
        // making it at the same time reads the first one's, never half of it.
        std::string draft = std::string(".") + kSecretName + "." + std::to_string(getpid()) + ".tmp";
        unlinkat(folder.get(), draft.c_str(), 0);
        Descriptor made(openat(folder.get(), draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        Descriptor random(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
        char bytes[kSecretBytes];
        bool written = made.get() >= 0 && random.get() >= 0 && read(random.get(), bytes, sizeof bytes) == sizeof bytes &&
                       write(made.get(), bytes, sizeof bytes) == sizeof bytes && fsync(made.get()) == 0;
        explicit_bzero(bytes, sizeof bytes);
        bool linked = written && (linkat(folder.get(), draft.c_str(), folder.get(), kSecretName, 0) == 0 || errno == EEXIST);
        int error = errno;
        unlinkat(folder.get(), draft.c_str(), 0);
        errno = error;
        if (!linked) return why = Why("cannot make", path), false;
        file.Reset(openat(folder.get(), kSecretName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    }
    if (file.get() < 0) return why = Why(errno == ELOOP ? "refusing the link" : "cannot open", path), false;
    if (!OwnFile(file.get(), path, why)) return false;
    secret.assign(kSecretBytes + 1, '\0');
    ssize_t got = read(file.get(), &secret[0], secret.size());
    if (got != static_cast<ssize_t>(kSecretBytes)) {
        explicit_bzero(&secret[0], secret.size());
        return why = path + " does not hold 32 bytes", false;
    }
    secret.resize(kSecretBytes);
    return true;
}

bool ReadTrail(const std::string& folderPath, std::vector<std::string>& contents, std::string& why) {
    Descriptor folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return errno == ENOENT ? true : (why = Why("cannot open", folderPath), false);
    for (int n = kTrailKeptFiles; n >= 0; --n) {
        std::string path = folderPath + "/" + Rotated(n);
        Descriptor file(openat(folder.get(), Rotated(n).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0 && errno == ENOENT) continue;
        if (file.get() < 0) return why = Why(errno == ELOOP ? "refusing the link" : "cannot open", path), false;
        if (!OwnFile(file.get(), path, why)) return false;
        std::string text;
        char buffer[65536];
        ssize_t got;
        while ((got = read(file.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        if (got < 0) return why = Why("cannot read", path), false;
        contents.push_back(std::move(text));
    }
    return true;
}

void LogToSystem(const std::string& line) {
    // The journal's own library, loaded where the system has it: a machine or container without
    // systemd keeps the trail's file alone. sd_journal_send's signature, as sd-journal.h has it.
    using JournalSend = int (*)(const char* format, ...);
    static JournalSend send = [] {
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        return library == nullptr ? nullptr : reinterpret_cast<JournalSend>(dlsym(library, "sd_journal_send"));
    }();
    if (send != nullptr) send("MESSAGE=%s", line.c_str(), "SYSLOG_IDENTIFIER=kesto", "PRIORITY=6", nullptr);
}

}  // namespace kesto_cli
