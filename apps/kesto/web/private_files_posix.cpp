#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "web/private_files.h"
#include "web/hex_text.h"
#include "web/leftover_name.h"
#include "web/read_file_names.h"
#include "output/exit_status.h"

namespace kesto_cli {

namespace {

Failure FileFailure(const std::string& what, const std::string& path) {
    return Failure(ExitStatus::FileOperation, what + " " + path + ": " + std::strerror(errno));
}

// mkdir -p with mode 0700 for the folders it makes.
void MakeFolders(const std::string& path) {
    for (std::size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) throw FileFailure("cannot make", part);
    }
}

std::string RandomHex(std::size_t bytes) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileFailure("cannot open", "/dev/urandom");
    std::string raw(bytes, '\0');
    ssize_t got = read(fd, &raw[0], bytes);
    close(fd);
    if (got != static_cast<ssize_t>(bytes)) throw FileFailure("cannot read", "/dev/urandom");
    return HexText(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Removes what reads made in the folder named name in parent (ReadFileName, WorkFolderName),
// then the folder itself, which stays when it holds anything else; links are never followed,
// and a folder that is not this user's is left as it is.
void RemoveReadFolder(int parent, const char* name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    DIR* dir = fstat(fd, &st) == 0 && st.st_uid == geteuid() ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        if (ReadFileName(entry->d_name)) {
            unlinkat(fd, entry->d_name, 0);
        } else if (WorkFolderName(entry->d_name)) {
            int work = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (work < 0) continue;
            if (fstat(work, &st) == 0 && st.st_uid == geteuid())
                for (const char* inner : kWorkFolderFileNames) unlinkat(work, inner, 0);
            close(work);
            unlinkat(fd, entry->d_name, AT_REMOVEDIR);
        }
    }
    closedir(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}

// Whether no one but this user can rename or remove an entry of the folder: it is sticky, or
// this user's own and writable by no one else. Elsewhere a name proves nothing: another user
// may have renamed a folder of this user's to it.
bool OnlyOwnerReplacesEntries(int folder) {
    struct stat st;
    return fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) &&
           ((st.st_mode & S_ISVTX) != 0 || (st.st_uid == geteuid() && (st.st_mode & 022) == 0));
}

// Removes what processes that no longer run left in the folder under names that carry their
// pid after prefix: only this user's entries, links never followed, and only where no one else
// renames entries. An entry of this process's own pid is an earlier process's (a container's
// bridge is often pid 1 each time): this one makes its own after. A process of another pid
// namespace looks gone from here. A folder is a photo folder (RemoveReadFolder); any other
// entry a file (a token draft).
void RemoveLeftovers(int folder, const std::string& prefix) {
    if (!OnlyOwnerReplacesEntries(folder)) return;
    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        auto pid = static_cast<pid_t>(LeftoverProcess(entry->d_name, prefix));
        struct stat st;
        if (pid <= 0 || fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_uid != geteuid() || S_ISLNK(st.st_mode))
            continue;
        if (pid != getpid() && (kill(pid, 0) == 0 || errno != ESRCH)) continue;  // it runs (EPERM: as another user)
        if (S_ISDIR(st.st_mode))
            RemoveReadFolder(folder, entry->d_name);
        else
            unlinkat(folder, entry->d_name, 0);
    }
    closedir(dir);
}

// The token, written whole to a new file of the folder's and then put at the name: a start
// killed half way, or a full disk, leaves no empty token file. A file made meanwhile by
// another start is kept, unless it is the empty one being replaced.
void WriteToken(int folder, const std::string& name, bool replace, const std::string& path) {
    RemoveLeftovers(folder, "." + name + ".");
    std::string draft = "." + name + "." + std::to_string(getpid()) + ".tmp";
    int made = openat(folder, draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) throw FileFailure("cannot make the token file", path);
    std::string token = RandomHex(32) + "\n";
    bool written = write(made, token.data(), token.size()) == static_cast<ssize_t>(token.size()) && fsync(made) == 0;
    if (close(made) != 0 || !written) {
        int error = errno;
        unlinkat(folder, draft.c_str(), 0);
        errno = error;
        throw FileFailure("cannot write the token file", path);
    }
    // A link does not replace; a file system without links gets the rename.
    bool placed = replace ? renameat(folder, draft.c_str(), folder, name.c_str()) == 0
                          : linkat(folder, draft.c_str(), folder, name.c_str(), 0) == 0 || errno == EEXIST ||
                                renameat(folder, draft.c_str(), folder, name.c_str()) == 0;
    int error = errno;
    unlinkat(folder, draft.c_str(), 0);
    errno = error;
    if (!placed) throw FileFailure("cannot make the token file", path);
}

int OpenToken(int folder, const std::string& name) {
    // O_NONBLOCK: a FIFO planted at the name is refused below instead of holding the start.
    return openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

namespace {

std::string KestoConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base = config != nullptr && config[0] == '/' ? config : std::string(home != nullptr ? home : "/tmp") + "/.config";
    return base + "/kesto";
}

}  // namespace

std::string DefaultTokenPath() { return KestoConfigFolder() + "/bridge-token"; }

std::string LoadOrMakeToken(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos && slash > 0) MakeFolders(folderPath);
    Descriptor folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (folder.get() < 0 || fstat(folder.get(), &st) != 0) throw FileFailure("cannot open the token file's folder", folderPath);
    // Whoever may write the folder may swap the file between two starts: only the user (or
    // root) may. Reading it shows the name only, which the file's own mode then guards.
    if ((st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & 022) != 0)
        throw Failure(ExitStatus::FileOperation, "the token file's folder " + folderPath +
                                                     " must be this user's and writable by no one else (chmod 700)");
    int fd = OpenToken(folder.get(), name);
    if (fd < 0 && errno == ENOENT) {
        WriteToken(folder.get(), name, false, path);
        fd = OpenToken(folder.get(), name);
    } else if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size == 0) {
        // An empty file of the user's own holds no token: the disk was full, or a start was
        // killed before its token was written.
        close(fd);
        WriteToken(folder.get(), name, true, path);
        fd = OpenToken(folder.get(), name);
    }
    if (fd < 0) throw FileFailure("cannot open the token file", path);
    Descriptor file(fd);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        throw Failure(ExitStatus::FileOperation,
                      "the token file " + path + " must be a file of this user's, readable by no one else (chmod 600)");
    char buffer[256];
    ssize_t got = read(fd, buffer, sizeof buffer);
    std::string token(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    token.erase(token.find_last_not_of("\r\n \t") + 1);
    if (token.size() < 16) throw Failure(ExitStatus::FileOperation, "the token file " + path + " holds no token of 16 characters or more");
    return token;
}

std::string MakePrivateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    std::string base = runtime != nullptr && runtime[0] == '/' ? runtime : (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    // The folder's name carries the bridge's pid, so that the next start can tell a killed
    // bridge's folder (with the photo of its last read, maybe) and remove it.
    Descriptor folder(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) RemoveLeftovers(folder.get(), "kesto-bridge-");
    std::string pattern = base + "/kesto-bridge-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) throw FileFailure("cannot make a private folder in", base);
    return pattern;  // mkdtemp makes it 0700
}

void EmptyFolder(const std::string& path) {
    for (const char* name : kReadFileNames) unlink((path + "/" + name).c_str());
}

void RemoveFolder(const std::string& path) { RemoveReadFolder(AT_FDCWD, path.c_str()); }

bool ReaderIsSimulator() {
    void* library = dlopen("libsdtapi.so", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    bool simulator = dlsym(library, "Sim_Reset") != nullptr;
    dlclose(library);
    return simulator;
}

}  // namespace kesto_cli
