#include <limits.h>
#include <unistd.h>

#include "platform/platform.h"

namespace kesto::platform {

bool ChangeDirectory(const std::string& dir) { return !dir.empty() && chdir(dir.c_str()) == 0; }

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return std::string();
    return std::string(buffer, static_cast<std::size_t>(n));
}

const char* FallbackDirectory() { return "/tmp"; }

char PathSeparator() { return '/'; }

const char* FixedBase64PhotoFile() { return "/tmp/temp.jpg"; }

}  // namespace kesto::platform
