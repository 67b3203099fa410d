/*
 * Reads a whole disk file into memory, refusing one above maxBytes before allocating. The bytes
 * gather in a local buffer that is moved to the caller at the end, so a failure leaves *bytes
 * untouched.
 */
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/file_path_win32.h"

namespace kesto::platform {

namespace {

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() { CloseHandle(handle); }
};

}  // namespace

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, FileBytes* bytes) {
    // No sharing: another opener's writes cannot change the file while it is read.
    HANDLE file = CreateFileW(FileCallPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Closes the handle on every return below, and if the allocation throws.
    HandleCloser closer{file};
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > maxBytes)
        return false;
    FileBytes read;
    read.size = static_cast<std::size_t>(size.QuadPart);
    // At least one byte, so an empty file still gets a non-null buffer.
    read.data.reset(new unsigned char[read.size > 0 ? read.size : 1]);
    for (std::size_t done = 0; done < read.size;) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(read.size - done, 1u << 30));
        DWORD got = 0;
        // Reading nothing before the expected size is reached counts as failure, which also keeps
        // the loop from running forever.
        if (!ReadFile(file, read.data.get() + done, chunk, &got, nullptr) || got == 0) return false;
        done += got;
    }
    *bytes = std::move(read);
    return true;
}

}  // namespace kesto::platform
