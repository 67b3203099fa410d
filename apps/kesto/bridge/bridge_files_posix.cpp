/*
 * Makes and checks the bridge's token file and its private photo folder on POSIX, and tells
 * whether the loaded reader library is the simulator. LoadOrMakeToken makes missing folders and a
 * missing token, then puts new and existing files through the same checks before it returns the
 * text. Making and reading throw a Failure when they cannot go on, while emptying and removing a
 * folder pass over errors in silence.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bridge/bridge_files.h"
#include "bridge/hex_text.h"
#include "exit_status.h"

namespace kesto_cli {

namespace {

// Takes its reason from errno, so it must be built before another call can change that.
Failure FileFailure(const std::string& what, const std::string& path) {
    return Failure(ExitStatus::FileOperation, what + " " + path + ": " + std::strerror(errno));
}

// mkdir -p with mode 0700 for the folders it makes.
void MakeFolders(const std::string& path) {
    // The search starts past the leading slash: "/home/ann/kesto" gives "/home", "/home/ann", then
    // the whole path when find returns npos and ends the loop. A folder that exists keeps its
    // mode.
    for (std::size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) throw FileFailure("cannot make", part);
    }
}

// Gives two digits a byte, so 32 bytes make 64 characters. A short read is a failure, never a
// shorter token.
std::string RandomHex(std::size_t bytes) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileFailure("cannot open", "/dev/urandom");
    std::string raw(bytes, '\0');
    ssize_t got = read(fd, &raw[0], bytes);
    close(fd);
    if (got != static_cast<ssize_t>(bytes)) throw FileFailure("cannot read", "/dev/urandom");
    return HexText(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

}  // namespace

std::string DefaultTokenPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored, so the token's place does not hang on the working
    // directory through it.
    std::string base = config != nullptr && config[0] == '/' ? config : std::string(home != nullptr ? home : "/tmp") + "/.config";
    return base + "/kesto/bridge-token";
}

std::string LoadOrMakeToken(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // A bare file name, or one directly under the root, has no folder to make.
    if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes this fail if another process has made the file since the open above, rather
        // than write over its token.
        int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0) throw FileFailure("cannot make the token file", path);
        std::string token = RandomHex(32) + "\n";
        bool written = write(made, token.data(), token.size()) == static_cast<ssize_t>(token.size());
        // The close stands first so that it runs even after a failed write; it can also report a
        // write error that write itself did not.
        if (close(made) != 0 || !written) throw FileFailure("cannot write the token file", path);
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) throw FileFailure("cannot open the token file", path);
    struct stat st;
    // Asked of the open descriptor, so the file checked is the file read. Mode 0644 & 077 leaves
    // 044 and is refused; 0600 leaves 0.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        throw Failure(ExitStatus::FileOperation,
                      "the token file " + path + " must be a file of this user's, readable by no one else (chmod 600)");
    }
    char buffer[256];
    ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    std::string token(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    // For a blank file find_last_not_of returns npos, and npos + 1 wraps to 0, so all of it is
    // erased and the length test refuses it.
    token.erase(token.find_last_not_of("\r\n \t") + 1);
    if (token.size() < 16) throw Failure(ExitStatus::FileOperation, "the token file " + path + " holds no token of 16 characters or more");
    return token;
}

std::string MakePrivateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    std::string base = runtime != nullptr && runtime[0] == '/' ? runtime : (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    // mkdtemp writes the name it chose over the six X's, so pattern then holds the real path.
    std::string pattern = base + "/kesto-bridge-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) throw FileFailure("cannot make a private folder in", base);
    return pattern;  // mkdtemp makes it 0700
}

void EmptyFolder(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // unlink takes files only. A subfolder would stay, and RemoveFolder's rmdir would then
            // leave the folder in place.
            if (name != "." && name != "..") unlink((path + "/" + name).c_str());
        }
        closedir(dir);
    }
}

void RemoveFolder(const std::string& path) {
    EmptyFolder(path);
    rmdir(path.c_str());
}

bool ReaderIsSimulator() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking never
    // loads it. The handle still counts as a reference, which dlclose gives back.
    void* library = dlopen("libsdtapi.so", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    bool simulator = dlsym(library, "Sim_Reset") != nullptr;
    dlclose(library);
    return simulator;
}

}  // namespace kesto_cli
