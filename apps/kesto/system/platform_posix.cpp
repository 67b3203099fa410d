#include <iconv.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <vector>

#define KESTO_WITH_REGISTRATION  // the COM entry points are declared for this file
#include "KestoIDCardAPI.h"
#include "system/platform.h"

namespace kesto_cli {

std::string GbkToUtf8(const std::string& gbk) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP936");
    // With no CP936 converter on the system the bytes are returned unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    // Two GBK bytes take at most three in UTF-8, so this normally holds everything at once; if it
    // does not, E2BIG leads to another round with the buffer emptied.
    std::vector<char> buffer(gbk.size() * 2 + 8);
    while (inLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer.data(), dst);
        // iconv stops with in at the offending byte, and what came before it is already in out.
        // Skipping one byte makes the loop advance, also for half a character at the end: "A"
        // followed by a lone 0xC4 becomes "A" and U+FFFD.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";  // U+FFFD for the byte that is not GBK
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// File-system text on Linux is UTF-8 already.
std::string PathToUtf8(const std::string& path) { return path; }

// The last argument, 0, keeps a value that is already set.
void SetEnvironmentDefault(const char* name, const std::string& value) { setenv(name, value.c_str(), 0); }

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the length it returns.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string program(path, static_cast<std::size_t>(n));
    return program.substr(0, program.find_last_of('/'));
}

std::string AbsolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath needs the path to exist and resolves symbolic links too, so a folder not made yet
    // comes back as given.
    if (realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

std::string ExpandedPath(const std::string& path) { return path; }

void PrepareStandardOutput() {}

namespace {
volatile std::sig_atomic_t g_stopRequested = 0;
// Storing to a volatile sig_atomic_t is among the few things a signal handler may do.
extern "C" void OnStopSignal(int) { g_stopRequested = 1; }
}  // namespace

void CatchStopRequests() {
    // The zeroed flags leave SA_RESTART off, so a blocking read is interrupted with EINTR rather
    // than resumed.
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed pipe shows as a failed write (EPIPE), which ends the command as an output failure.
    signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return g_stopRequested != 0; }

void PauseMilliseconds(int ms) {
    if (ms <= 0) return;
    // The nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

namespace {
bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }
}  // namespace

// The folder the library takes, from the same environment in the same order.
std::string LibraryPhotoFolder() {
    const char* const kName = "/KestoIDCardAPI";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); Absolute(runtime)) return runtime + std::string(kName);
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); Absolute(cache)) return cache + std::string(kName);
    const char* home = std::getenv("HOME");
    const passwd* entry = Absolute(home) ? nullptr : getpwuid(geteuid());
    if (entry != nullptr) home = entry->pw_dir;
    return Absolute(home) ? home + std::string("/.cache") + kName : std::string();
}

std::string PrivatePhotoFolderProblem() {
    std::string folder = LibraryPhotoFolder();
    if (folder.empty()) return "the private photo folder: none of XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME is an absolute path";
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) return folder + ": cannot be made (" + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode)) return folder + ": is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return folder + ": is not a directory";
    if (st.st_uid != geteuid()) return folder + ": belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return folder + ": others have access to it (mode " + mode + "; it must be 0700)";
    }
    return {};
}

std::string InstalledSixtyFourBitKesto() { return {}; }

unsigned AnsiCodePage() { return 0; }

bool SelfRegistrationAvailable() { return false; }
long RegisterLibrary() { return DllRegisterServer(); }
long UnregisterLibrary() { return DllUnregisterServer(); }

}  // namespace kesto_cli
