#define _CRT_RAND_S  // rand_s: the system's random source
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/win32/file_path_win32.h"

namespace kesto::platform {

namespace {

constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Opens the entry itself, never what a reparse point at the name leads to; invalid unless it
// is a plain file on a disk.
HANDLE OpenRegularFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE file = CreateFileW(FileCallPath(path).c_str(), access, share, nullptr, disposition,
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

// Every byte, in chunks WriteFile takes; false at the first that fails.
bool WriteAll(HANDLE file, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFileChecked(file, bytes + done, chunk, &written) || written != chunk) return false;
        done += written;
    }
    return true;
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

// The names of a process's temporary files: "~kesto<pid>-<16 hex digits>" and ".tmp", or ".WLT"
// and ".Bmp" for a decoder run; ".d" was an earlier version's work folder. The random digits
// make a name no one can take in advance; the process id lets a later call tell a killed one's.
constexpr wchar_t kOwnNamePrefix[] = L"~kesto";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr const char* kOwnSuffixes[] = {kTemporarySuffix, ".WLT", ".Bmp"};
constexpr char kWorkFolderSuffix[] = ".d";
constexpr const wchar_t* kWorkFolderNames[] = {L"p.WLT", L"p.Bmp"};  // all an earlier read put in its work folder
constexpr int kNameAttempts = 16;  // new names after a collision, which only a failing random source makes likely

// A new own name in directory; empty when the system gives no random bytes.
std::string OwnName(const std::string& directory, const char* suffix) {
    unsigned int high = 0, low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) return std::string();
    char name[64];
    std::snprintf(name, sizeof name, "~kesto%lx-%08x%08x%s", static_cast<unsigned long>(GetCurrentProcessId()), high,
                  low, suffix);
    return directory + name;
}

// Parses "~kesto<pid>-<n><suffix>" (n up to 16 hex digits); the process id, or 0 when the name is
// none of ours with that suffix.
DWORD OwnNamePid(const wchar_t* name, const char* suffix) {
    const std::size_t prefix = sizeof kOwnNamePrefix / sizeof kOwnNamePrefix[0] - 1;
    if (std::wcsncmp(name, kOwnNamePrefix, prefix) != 0) return 0;
    const wchar_t* p = name + prefix;
    auto hexDigit = [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); };
    unsigned long long pid = 0;
    const wchar_t* digits = p;
    for (; hexDigit(*p) && p - digits < 8; ++p) pid = pid * 16 + (*p <= L'9' ? *p - L'0' : *p - L'a' + 10);
    if (p == digits || *p != L'-' || pid == 0) return 0;
    const wchar_t* counter = ++p;
    while (hexDigit(*p) && p - counter < 16) ++p;
    if (p == counter) return 0;
    for (const char* s = suffix; *s != '\0'; ++s, ++p)
        if (*p != static_cast<wchar_t>(*s)) return 0;
    return *p == L'\0' ? static_cast<DWORD>(pid) : 0;
}

// A process that no longer runs: none has the id, or the one that has it has ended. One that
// cannot be opened (another user's) runs.
bool ProcessGone(DWORD pid) {
    if (pid == GetCurrentProcessId()) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The user's own SIDs a new file gets as its owner: the token's user and its default owner.
bool OwnedByThisUser(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool own = false;
    HANDLE token = nullptr;
    if (owner != nullptr && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::unique_ptr<unsigned char[]> buffer(new unsigned char[size > 0 ? size : 1]);
            if (size == 0 || !GetTokenInformation(token, kind, buffer.get(), size, &size)) continue;
            PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid
                                         : reinterpret_cast<TOKEN_OWNER*>(buffer.get())->Owner;
            own = own || EqualSid(owner, sid);
        }
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return own;
}

// Removes an earlier read's work folder: only the names that read made in it (a link itself,
// never its target), then the folder, which stays when it holds anything else.
void RemoveWorkFolder(const std::wstring& folder) {
    for (const wchar_t* inner : kWorkFolderNames) DeleteFileW((folder + L"\\" + inner).c_str());
    RemoveDirectoryW(folder.c_str());
}

// The folders this process has looked through for leftovers, by path: the first call in each
// looks, and a process that writes in more folders than this forgets the oldest.
class LookedFolders {
public:
    bool FirstLook(const std::wstring& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::wstring& seen : seen_)
            if (seen == folder) return false;
        seen_[next_] = folder;
        next_ = (next_ + 1) % kFolders;
        return true;
    }

    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& seen : seen_) seen = {};
    }

private:
    static constexpr std::size_t kFolders = 64;
    std::mutex mutex_;
    std::wstring seen_[kFolders];
    std::size_t next_ = 0;
};

LookedFolders g_lookedFolders;

// A new file at name for writing, failing on any entry there (a reparse point included).
HANDLE CreateNewFile(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool NameTaken() { return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS; }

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

bool RemoveFile(const std::string& path) { return DeleteFileW(FileCallPath(path).c_str()) != 0; }

bool EntryExists(const std::string& path) {
    return GetFileAttributesW(FileCallPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegularFile(const std::string& path) {
    DWORD attributes = GetFileAttributesW(FileCallPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotRegular) == 0;
}

long long RegularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(FileCallPath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & kNotRegular) != 0)
        return -1;
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size, FileAccess access) {
    if (path.empty() || DirectoryPart(path).size() == path.size()) return false;
    // The new file is made beside the destination, so that the move stays on one volume.
    const std::string directory = DirectoryPart(path);
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kNameAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = OwnName(directory, kTemporarySuffix);
        if (temporary.empty()) return false;
        file = CreateNewFile(FileCallPath(temporary));
        if (file == INVALID_HANDLE_VALUE && !NameTaken()) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(file, data, size);
    if (!CloseHandle(file)) ok = false;
    (void)access;  // a file takes its folder's inherited access, as every new file does
    // The file just made is the one moved: it is not looked at again. A reparse point at the
    // name is replaced, never followed.
    if (ok && MoveFileExW(FileCallPath(temporary).c_str(), FileCallPath(path).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileW(FileCallPath(temporary).c_str());
    return false;
}

bool OthersCanReplaceEntries(const std::string& path) {
    (void)path;  // the folder's access list decides, as for every file in it
    return false;
}

std::string CreateDecoderFiles(const std::string& path, const void* data, std::size_t size) {
    const std::string directory = DirectoryPart(path);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string stem = OwnName(directory, "");
        if (stem.empty()) break;
        const std::wstring bmp = FileCallPath(stem + ".Bmp"), wlt = FileCallPath(stem + ".WLT");
        // The output's name first: the decoder then writes into a file this process made.
        HANDLE file = CreateNewFile(bmp);
        if (file == INVALID_HANDLE_VALUE && NameTaken()) continue;
        if (file == INVALID_HANDLE_VALUE || !CloseHandle(file)) break;
        file = CreateNewFile(wlt);
        const bool taken = file == INVALID_HANDLE_VALUE && NameTaken();
        bool ok = file != INVALID_HANDLE_VALUE && WriteAll(file, data, size);
        if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) ok = false;
        if (ok) return stem;
        if (file != INVALID_HANDLE_VALUE) DeleteFileW(wlt.c_str());
        DeleteFileW(bmp.c_str());
        if (!taken) break;
    }
    return std::string();
}

bool IsDirectoryEntry(const std::string& path) {
    DWORD attributes = GetFileAttributesW(FileCallPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, FileAccess access) {
    (void)access;  // a file takes its folder's inherited access, as every new file does
    if (!IsRegularFile(from)) return false;
    // A reparse point at the name is replaced, never followed.
    return MoveFileExW(FileCallPath(from).c_str(), FileCallPath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool MoveOwnNewFile(const std::string& from, const std::string& to, FileAccess access) {
    // The file takes its folder's inherited access, so it is looked at as any other.
    return MoveIntoPlace(from, to, access);
}

void RemoveLeftoversBeside(const std::string& path) {
    const std::string directory = DirectoryPart(path);
    const std::wstring folder = FileCallPath(directory.empty() ? std::string(".\\") : directory);
    if (folder.empty() || !g_lookedFolders.FirstLook(folder)) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + kOwnNamePrefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        DWORD file = 0;
        for (const char* suffix : kOwnSuffixes)
            if (file == 0) file = OwnNamePid(found.cFileName, suffix);
        DWORD work = file == 0 ? OwnNamePid(found.cFileName, kWorkFolderSuffix) : 0;
        bool directoryEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (file != 0 && directoryEntry) ||
            (work != 0 && !directoryEntry) || (file == 0 && work == 0) || !ProcessGone(file != 0 ? file : work))
            continue;
        const std::wstring entry = folder + found.cFileName;
        if (!OwnedByThisUser(entry)) continue;
        if (file != 0)
            DeleteFileW(entry.c_str());
        else
            RemoveWorkFolder(entry);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

namespace testing {
void LimitWrittenBytes(long long bytes) { InterlockedExchange64(&g_writeRoom, bytes < 0 ? -1 : bytes); }
void ForgetLookedFolders() { g_lookedFolders.Forget(); }
}  // namespace testing

}  // namespace kesto::platform
