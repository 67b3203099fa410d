/*
 * Supplies the Windows side of path handling: the current directory, the program's own path and
 * fixed path values.
 */
#include <windows.h>

#include "platform/platform.h"

namespace kesto::platform {

bool ChangeDirectory(const std::string& dir) { return !dir.empty() && SetCurrentDirectoryA(dir.c_str()) != 0; }

std::string ExecutablePath() {
    char buffer[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A result of MAX_PATH means a cut path, so it counts as failure.
    if (n == 0 || n >= MAX_PATH) return std::string();
    return std::string(buffer, n);
}

const char* FallbackDirectory() { return "C:"; }

char PathSeparator() { return '\\'; }

const char* FixedBase64PhotoFile() { return "C:\\temp.jpg"; }

// MAX_PATH counts the terminator, leaving 259 characters.
std::size_t LongestPlainPath() { return MAX_PATH - 1; }

}  // namespace kesto::platform
