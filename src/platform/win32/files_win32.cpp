#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace kesto::platform {

namespace {

constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Opens the entry itself, never what a reparse point at the name leads to; invalid unless it
// is a plain file on a disk.
HANDLE OpenRegularFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE file = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & kNotRegular) != 0) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

LONG64 volatile g_writeRoom = -1;  // bytes writes may still take; negative: no limit

// WriteFile, failing as a full disk does where a test's limit ends.
bool WriteFileChecked(HANDLE file, const char* bytes, DWORD size, DWORD* written) {
    LONG64 room = InterlockedCompareExchange64(&g_writeRoom, 0, 0);
    DWORD allowed = room >= 0 && room < size ? static_cast<DWORD>(room) : size;
    *written = 0;
    if (allowed > 0 && !WriteFile(file, bytes, allowed, written, nullptr)) return false;
    if (room >= 0) InterlockedExchangeAdd64(&g_writeRoom, -static_cast<LONG64>(*written));
    if (allowed == size) return true;
    SetLastError(ERROR_DISK_FULL);
    return false;
}

std::FILE* AsStream(HANDLE file, int flags, const char* mode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) _close(fd);
    return stream;
}

std::string DirectoryPart(const std::string& path) {
    std::string::size_type cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

std::FILE* CreateOutputFile(const std::string& path, bool binary) {
    HANDLE file = OpenRegularFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (!SetEndOfFile(file)) {
        CloseHandle(file);
        return nullptr;
    }
    return AsStream(file, binary ? _O_BINARY : _O_TEXT, binary ? "wb" : "w");
}

std::FILE* OpenInputFileExclusive(const std::string& path) {
    HANDLE file = OpenRegularFile(path, GENERIC_READ, 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return AsStream(file, _O_BINARY | _O_RDONLY, "rb");
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool EntryExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegularFile(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotRegular) == 0;
}

bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size, bool ownerOnly) {
    (void)ownerOnly;  // a new file takes the folder's inherited access, as every new file does
    if (path.empty() || DirectoryPart(path).size() == path.size()) return false;
    // The new file is made beside the destination, so that the move stays on one volume.
    static LONG counter = 0;
    const std::string directory = DirectoryPart(path);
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
        ok = WriteFileChecked(file, bytes + done, chunk, &written) && written == chunk;
        done += written;
    }
    if (!CloseHandle(file)) ok = false;
    if (ok && MoveIntoPlace(temporary, path, ownerOnly)) return true;
    DeleteFileA(temporary.c_str());
    return false;
}

std::string CreateWorkDirectory(const std::string& directory) {
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "~kesto%lx-%lx.d", static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(InterlockedIncrement(&counter)));
        std::string path = directory + name;
        // Fails when anything has the name: the folder is always one this call made.
        if (CreateDirectoryA(path.c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return std::string();
}

bool RemoveEmptyDirectory(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

bool MoveIntoPlace(const std::string& from, const std::string& to, bool ownerOnly) {
    (void)ownerOnly;
    if (!IsRegularFile(from)) return false;
    // A reparse point at the name is replaced, never followed.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

namespace testing {
void LimitWrittenBytes(long long bytes) { InterlockedExchange64(&g_writeRoom, bytes < 0 ? -1 : bytes); }
}  // namespace testing

}  // namespace kesto::platform
