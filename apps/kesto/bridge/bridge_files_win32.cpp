/*
 * Does the same work on Windows: the bridge's token, a private folder for its photo files, and the
 * test for the simulator library. The default token path and the private folders both lie under
 * AppFolder, whose inherited access list guards them, so no access list is set here.
 * LoadOrMakeToken tries to make the file first and then reads whichever file is there, so a new
 * token and an old one take the same path. Emptying and removing a folder ignore errors.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>
#include <vector>

#include "bridge/bridge_files.h"
#include "bridge/hex_text.h"
#include "exit_status.h"

namespace kesto_cli {

namespace {

// %LOCALAPPDATA%\Kesto: under the user's profile, whose folders only the user (and the
// administrators) may open; the files made in it inherit that.
std::string AppFolder() {
    char buffer[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
    // Zero means unset or empty; a count of the buffer's size or more means that the value did not
    // fit.
    if (n == 0 || n >= sizeof buffer) throw Failure(ExitStatus::FileOperation, "LOCALAPPDATA is not set");
    std::string folder = std::string(buffer) + "\\Kesto";
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw Failure(ExitStatus::FileOperation, "cannot make " + folder);
    return folder;
}

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    // The call returns a status in which 0 is success, unlike the BOOL calls around it.
    if (BCryptGenRandom(nullptr, raw.data(), static_cast<ULONG>(raw.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw Failure(ExitStatus::FileOperation, "the system's random source failed");
    return HexText(raw.data(), raw.size());
}

}  // namespace

// Asking for the path also makes the Kesto folder, which LoadOrMakeToken relies on, since it makes
// no folders itself.
std::string DefaultTokenPath() { return AppFolder() + "\\bridge-token"; }

std::string LoadOrMakeToken(const std::string& path) {
    // CREATE_NEW lets one process alone make the file, and share mode 0 keeps others from opening
    // it half written. Failure is not an error yet: an existing file is the usual case, and other
    // causes come up in the checks below.
    HANDLE made = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
        std::string token = RandomHex(32) + "\r\n";
        DWORD written = 0;
        BOOL ok = WriteFile(made, token.data(), static_cast<DWORD>(token.size()), &written, nullptr);
        CloseHandle(made);
        if (!ok || written != token.size()) throw Failure(ExitStatus::FileOperation, "cannot write the token file " + path);
    }
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        throw Failure(ExitStatus::FileOperation, "the token file " + path + " must be a plain file");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw Failure(ExitStatus::FileOperation, "cannot open the token file " + path);
    char buffer[256];
    DWORD got = 0;
    BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    // A failed read gives an empty text, which the length test below refuses.
    std::string token(buffer, ok ? got : 0);
    // Cuts the line end: 64 digits and "\r\n" are 66 bytes and leave 64. For a blank text npos + 1
    // wraps to 0 and erases it all.
    token.erase(token.find_last_not_of("\r\n \t") + 1);
    if (token.size() < 16) throw Failure(ExitStatus::FileOperation, "the token file " + path + " holds no token of 16 characters or more");
    return token;
}

std::string MakePrivateFolder() {
    std::string base = AppFolder();
    // Only a name already taken is worth another try with new random digits; any other error would
    // come again, so it ends the loop.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string folder = base + "\\bridge-" + RandomHex(8);
        if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw Failure(ExitStatus::FileOperation, "cannot make a private folder in " + base);
}

void EmptyFolder(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        // FindFirstFileA has already filled found with the first entry, so the body runs before
        // the next one is asked for.
        do {
            std::string name = found.cFileName;
            if (name != "." && name != "..") DeleteFileA((path + "\\" + name).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}

void RemoveFolder(const std::string& path) {
    EmptyFolder(path);
    // Removes an empty folder only; a subfolder, which DeleteFileA does not delete, would keep it
    // in place.
    RemoveDirectoryA(path.c_str());
}

bool ReaderIsSimulator() {
    // Finds the library only if it is already loaded and adds no reference, so there is nothing to
    // free.
    HMODULE library = GetModuleHandleA("sdtapi.dll");
    return library != nullptr && GetProcAddress(library, "Sim_Reset") != nullptr;
}

}  // namespace kesto_cli
