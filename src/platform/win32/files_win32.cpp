#include <windows.h>
#include <share.h>

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace kesto::platform {

std::FILE* CreateOutputFile(const std::string& path, bool binary) {
    return std::fopen(path.c_str(), binary ? "wb" : "w");
}

std::FILE* OpenInputFileExclusive(const std::string& path) {
    return _fsopen(path.c_str(), "rb", _SH_DENYRW);
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool EntryExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size) {
    // The new file is made beside the destination, so that the move stays on one volume.
    static LONG counter = 0;
    std::string::size_type cut = path.find_last_of("\\/:");
    std::string directory = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "~kesto%lx-%lx.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(InterlockedIncrement(&counter)));
        temporary = directory + name;
        file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, bytes + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    if (!CloseHandle(file)) ok = false;
    if (ok && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileA(temporary.c_str());
    return false;
}

}  // namespace kesto::platform
