/*
 * Converts an 8-bit path in two calls, one to measure and one to fill, then lengthens it only when
 * the result has 248 characters or more. An empty path ends as an empty string, as a failed step
 * does.
 */
#include "platform/win32/file_path_win32.h"

#include <windows.h>

namespace kesto::platform {

namespace {
// CreateDirectory's limit, below MAX_PATH so that an 8.3 name fits inside.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;
}  // namespace

std::wstring FileCallPath(const std::string& path) {
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    int length = MultiByteToWideChar(codePage, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
    // Already a \\?\ or device (\\.\) path: nothing to add.
    if (wide.size() < kPlainPathLimit || wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0)
        return wide;
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring full(size, L'\0');
    DWORD written = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    // On success the count leaves the terminator out; size or more means the path outgrew the
    // buffer between the calls.
    if (written == 0 || written >= size) return std::wstring();
    full.resize(written);
    // \\server\share\f becomes \\?\UNC\server\share\f.
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace kesto::platform
