#include <windows.h>

#include "platform/platform.h"

namespace kesto::platform {

bool IsCurrentDirectory(const std::string& dir) {
    // The process holds its current directory open without delete sharing, so no program of
    // this system can remove or rename it meanwhile; the attribute test catches what a program
    // outside it (Wine's host) may have done. Both are read without changing anything.
    char current[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    if (n == 0 || n >= sizeof current || dir.size() != n || dir.compare(0, n, current, n) != 0) return false;
    DWORD attributes = GetFileAttributesA(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace kesto::platform
