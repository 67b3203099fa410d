#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/private_directory_posix.h"

namespace kesto::platform {

namespace {

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (Absolute(home)) return home;
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr && Absolute(entry->pw_dir) ? entry->pw_dir : "";
}

// Chosen once, from the environment the process had at its first photo path.
const std::string& PrivateDirectory() {
    static const std::string directory = ChoosePrivateDirectory(
        std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"), HomeDirectory().c_str());
    return directory;
}

}  // namespace

std::string ChoosePrivateDirectory(const char* runtimeDirectory, const char* cacheHome, const char* home) {
    const char* const kName = "/KestoIDCardAPI";
    if (Absolute(runtimeDirectory)) return std::string(runtimeDirectory) + kName;
    if (Absolute(cacheHome)) return std::string(cacheHome) + kName;
    if (Absolute(home)) return std::string(home) + "/.cache" + kName;
    return std::string();
}

bool MakePrivateDirectory(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    // Looked at first: it is there at every call but the first.
    if (lstat(path.c_str(), &st) != 0) {
        if (mkdir(path.c_str(), 0700) != 0 && errno == ENOENT) {
            std::string parent = path.substr(0, path.find_last_of('/'));
            if (!parent.empty() && mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return false;
            mkdir(path.c_str(), 0700);
        }
        if (lstat(path.c_str(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool ChangeDirectory(const std::string& dir) { return !dir.empty() && chdir(dir.c_str()) == 0; }

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return std::string();
    return std::string(buffer, static_cast<std::size_t>(n));
}

const char* FallbackDirectory() {
    const std::string& directory = PrivateDirectory();
    return MakePrivateDirectory(directory) ? directory.c_str() : "";
}

char PathSeparator() { return '/'; }

// The private folder's path would not fit the 16 bytes callers give: the fixed file stays in
// /tmp, made 0600 and renamed onto the name, which sticky /tmp refuses when another user owns it.
const char* FixedBase64PhotoFile() { return "/tmp/temp.jpg"; }

std::size_t LongestPlainPath() { return PATH_MAX - 1; }

}  // namespace kesto::platform
