#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "web/private_files.h"
#include "web/hex_text.h"
#include "web/leftover_name.h"
#include "web/read_file_names.h"
#include "system/user_sid_win32.h"
#include "output/exit_status.h"

namespace kesto_cli {

namespace {

// %LOCALAPPDATA%\Kesto: under the user's profile, whose folders only the user (and the
// administrators) may open; the files made in it inherit that.
std::string AppFolder() {
    char buffer[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) throw Failure(ExitStatus::FileOperation, "LOCALAPPDATA is not set");
    std::string folder = std::string(buffer) + "\\Kesto";
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw Failure(ExitStatus::FileOperation, "cannot make " + folder);
    return folder;
}

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (BCryptGenRandom(nullptr, raw.data(), static_cast<ULONG>(raw.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw Failure(ExitStatus::FileOperation, "the system's random source failed");
    return HexText(raw.data(), raw.size());
}

// Whether no one but the user can add, rename or remove an entry of the folder. Elsewhere a
// name proves nothing: another user may have renamed a folder of this user's to it.
bool OnlyOwnerReplacesEntries(const std::string& folder) {
    HANDLE handle = CreateFileA(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const ACCESS_MASK kEntryRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER |
                                     GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
    bool only = OnlyUserMay(handle, kEntryRights);
    CloseHandle(handle);
    return only;
}

// Removes what reads made in the folder (ReadFileName, WorkFolderName), then the folder itself,
// which stays when it holds anything else; a link (a reparse point) is never followed, and a
// folder that is not the user's is left as it is.
void RemoveReadFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !OwnedByUser(path))
        return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName, entry = path + "\\" + name;
            bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
            if (!folder && ReadFileName(name)) {
                DeleteFileA(entry.c_str());
            } else if (folder && WorkFolderName(name) && OwnedByUser(entry)) {
                for (const char* inner : kWorkFolderFileNames) DeleteFileA((entry + "\\" + inner).c_str());
                RemoveDirectoryA(entry.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

// Whether the process that made an entry at the time given still runs. Windows soon gives a
// dead process's id to another: one started after the entry was made is not its maker.
bool MakerRuns(DWORD pid, const FILETIME& made) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it runs, as another user
    FILETIME created, exited, kernel, user;
    bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                (!GetProcessTimes(process, &created, &exited, &kernel, &user) || CompareFileTime(&created, &made) <= 0);
    CloseHandle(process);
    return runs;
}

// Removes what processes that no longer run left in the folder under names that carry their
// pid after prefix (then a '-' or '.'): only the user's own entries, links never followed, and
// only where no one else renames entries; a folder is a photo folder (RemoveReadFolder), a
// file a token draft.
void RemoveLeftovers(const std::string& folder, const std::string& prefix) {
    if (!OnlyOwnerReplacesEntries(folder)) return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\" + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        auto pid = static_cast<DWORD>(LeftoverProcess(name, prefix));
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        std::string path = folder + "\\" + name;
        if (pid == 0 || MakerRuns(pid, found.ftCreationTime) || !OwnedByUser(path)) continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            RemoveReadFolder(path);
        else
            DeleteFileA(path.c_str());  // a token draft
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The token, written whole to a new file readable by the user alone, then moved to the name:
// a start killed half way, or a full disk, leaves no empty token file. A file made meanwhile
// by another start is kept, unless it is the empty one being replaced.
void WriteToken(const std::string& path, bool replace) {
    std::string folder = FolderOf(path), name = NameOf(path);
    RemoveLeftovers(folder, "." + name + ".");
    std::string draft = folder + "\\." + name + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    PSECURITY_DESCRIPTOR sd = UserOnlyDescriptor();
    if (sd == nullptr) throw Failure(ExitStatus::FileOperation, "cannot make the token file's access list");
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, sd, FALSE};
    HANDLE made = CreateFileA(draft.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(sd);
    if (made == INVALID_HANDLE_VALUE) throw Failure(ExitStatus::FileOperation, "cannot make the token file " + path);
    std::string token = RandomHex(32) + "\r\n";
    DWORD written = 0;
    BOOL ok = WriteFile(made, token.data(), static_cast<DWORD>(token.size()), &written, nullptr) && FlushFileBuffers(made);
    CloseHandle(made);
    bool placed = ok && written == token.size() &&
                  (MoveFileExA(draft.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0)) ||
                   (!replace && GetLastError() == ERROR_ALREADY_EXISTS));
    DeleteFileA(draft.c_str());
    if (!placed) throw Failure(ExitStatus::FileOperation, "cannot write the token file " + path);
}

HANDLE OpenToken(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::string DefaultTokenPath() { return AppFolder() + "\\bridge-token"; }

std::string LoadOrMakeToken(const std::string& path) {
    HANDLE file = OpenToken(path);
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        WriteToken(path, false);
        file = OpenToken(path);
    } else if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info) &&
               (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
               info.nFileSizeHigh == 0 && info.nFileSizeLow == 0 && OwnedByUser(path)) {
        // An empty file of the user's own holds no token: the disk was full, or a start was
        // killed before its token was written.
        CloseHandle(file);
        WriteToken(path, true);
        file = OpenToken(path);
    }
    if (file == INVALID_HANDLE_VALUE) throw Failure(ExitStatus::FileOperation, "cannot open the token file " + path);
    bool plain = GetFileInformationByHandle(file, &info) &&
                 (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    if (!plain || !PrivateToUser(file)) {
        CloseHandle(file);
        throw Failure(ExitStatus::FileOperation, "the token file " + path +
                                                     " must be a plain file of this user's that no one else may open "
                                                     "(SYSTEM and the Administrators aside)");
    }
    char buffer[256];
    DWORD got = 0;
    BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    std::string token(buffer, ok ? got : 0);
    token.erase(token.find_last_not_of("\r\n \t") + 1);
    if (token.size() < 16) throw Failure(ExitStatus::FileOperation, "the token file " + path + " holds no token of 16 characters or more");
    return token;
}

std::string MakePrivateFolder() {
    std::string base = AppFolder();
    // The folder's name carries the bridge's process id, so that the next start can tell a
    // killed bridge's folder and remove it.
    RemoveLeftovers(base, "bridge-");
    std::string prefix = base + "\\bridge-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string folder = prefix + RandomHex(4);
        if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw Failure(ExitStatus::FileOperation, "cannot make a private folder in " + base);
}

void EmptyFolder(const std::string& path) {
    for (const char* name : kReadFileNames) DeleteFileA((path + "\\" + name).c_str());
}

void RemoveFolder(const std::string& path) { RemoveReadFolder(path); }

bool ReaderIsSimulator() {
    HMODULE library = GetModuleHandleA("sdtapi.dll");
    return library != nullptr && GetProcAddress(library, "Sim_Reset") != nullptr;
}

}  // namespace kesto_cli
