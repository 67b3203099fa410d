#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstring>

#include "system/read_folder.h"

namespace kesto_cli {

namespace {

// The pid in a read folder's name; 0 for any other name.
DWORD FolderProcess(const char* name) {
    const std::size_t prefix = std::strlen(kReadFolderPrefix);
    if (std::strncmp(name, kReadFolderPrefix, prefix) != 0) return 0;
    DWORD pid = 0;
    std::size_t i = prefix;
    for (; name[i] >= '0' && name[i] <= '9' && i - prefix < 9; ++i) pid = pid * 10 + static_cast<DWORD>(name[i] - '0');
    return i > prefix && name[i] == '-' ? pid : 0;
}

bool Running(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // another user's
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Removes the folder and what it holds, two levels deep; a link (a reparse point) is removed,
// never entered.
void RemoveTree(const std::string& path, int depth) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileA(path.c_str());
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && depth > 0) {
        WIN32_FIND_DATAA entry;
        HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0)
                    RemoveTree(path + "\\" + entry.cFileName, depth - 1);
            } while (FindNextFileA(find, &entry));
            FindClose(find);
        }
    }
    RemoveDirectoryA(path.c_str());
}

// The read folders of processes that no longer run, in the user's own temporary folder.
void RemoveLeftovers(const std::string& base) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((base + kReadFolderPrefix + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        DWORD pid = FolderProcess(entry.cFileName);
        if (pid != 0 && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (pid == GetCurrentProcessId() || !Running(pid)))
            RemoveTree(base + entry.cFileName, 2);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

}  // namespace

ReadFolder::ReadFolder() {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);  // the user's own, ending in a backslash
    if (n == 0 || n > MAX_PATH) return;
    RemoveLeftovers(base);
    for (int attempt = 0; attempt < 8 && path_.empty(); ++attempt) {
        unsigned char random[8];
        if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return;
        char name[64];
        std::snprintf(name, sizeof name, "%s%lu-%02x%02x%02x%02x%02x%02x%02x%02x", kReadFolderPrefix,
                      static_cast<unsigned long>(GetCurrentProcessId()), random[0], random[1], random[2], random[3],
                      random[4], random[5], random[6], random[7]);
        // The folder inherits the temporary folder's access list, which lets in the user alone.
        std::string path = std::string(base) + name;
        if (CreateDirectoryA(path.c_str(), nullptr)) path_ = path;
    }
}

ReadFolder::~ReadFolder() {
    if (path_.empty()) return;
    // The library made the folder the current directory: a current directory cannot be removed.
    char base[MAX_PATH + 1];
    if (GetTempPathA(sizeof base, base) != 0) SetCurrentDirectoryA(base);
    RemoveTree(path_, 2);
}

}  // namespace kesto_cli
