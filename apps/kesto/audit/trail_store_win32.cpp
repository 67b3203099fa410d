/*
 * Keeps the audit trail and its hash key in the user's Kesto folder on Windows. Appending a line
 * or fetching the key first checks the folder, then opens the file without following a link, then
 * checks the open handle before its content is used. Appends take turns by a named mutex and shift
 * the older files up by one when the next line would not fit. Failures come back as false with the
 * reason in why, so the caller decides whether to go on.
 */
#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "audit/trail_store.h"
#include "system/user_sid_win32.h"

namespace kesto_cli {

namespace {

constexpr std::size_t kSecretBytes = 32;

// Reads the thread's last error, so it must be called right after the call that failed, before
// another one replaces the code.
std::string Why(const std::string& what, const std::string& path) {
    return what + " " + path + " (error " + std::to_string(GetLastError()) + ")";
}

// Owns one file handle and closes it on every way out. Empty is INVALID_HANDLE_VALUE, which
// CreateFileA returns on failure; CreateMutexA fails with null instead, so the mutex below is not
// kept in one.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { Reset(INVALID_HANDLE_VALUE); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h) {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

// The folder made when missing (in the user's profile, which only the user may open), and
// refused when it is a link or not the user's.
bool CheckFolder(const std::string& folder, std::string& why) {
    // Makes the last folder of the path only; the one above it must exist. An existing folder is
    // no error here and goes on to the checks below.
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return why = Why("cannot make", folder), false;
    // These are the attributes of the name itself, not of a link's target, so a junction in the
    // folder's place shows as a reparse point and is refused.
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || !OwnedByUser(folder))
        return why = folder + " is not a folder of this user's own", false;
    return true;
}

// The file at path without following a link; made fresh, with an access list of the user's
// alone, when there is none.
HANDLE OpenOrMake(const std::string& path, DWORD access, bool make) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points to, which lets
    // OwnFile see the attribute and refuse it.
    HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND || !make) return h;
    PSECURITY_DESCRIPTOR sd = UserOnlyDescriptor();
    if (sd == nullptr) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, sd, FALSE};
    // CREATE_NEW fails if the name has appeared since the first try, so a file made by someone
    // else is never taken for one made here with the user's access list.
    h = CreateFileA(path.c_str(), access, share, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(sd);
    return h;
}

// Looks at the open handle and not the path, so the file checked is the one then read or written,
// even if the name is changed in between. A second hard link is refused, since it would be another
// name for the same content.
bool OwnFile(HANDLE file, const std::string& path, std::string& why) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return why = Why("cannot inspect", path), false;
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 || info.nNumberOfLinks != 1 ||
        !PrivateToUser(file))
        return why = path + " is not a plain file that only this user may open (SYSTEM and the Administrators aside)", false;
    return true;
}

std::string Rotated(const std::string& folder, int n) {
    return folder + "\\audit.jsonl" + (n == 0 ? "" : "." + std::to_string(n));
}

}  // namespace

std::string TrailFolder() {
    char buffer[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
    // Zero means unset or empty. A value too long for the buffer returns the size it needs: with
    // 260 characters of room, 259 fit, and a value of 260 returns 261 and gives no folder.
    if (n == 0 || n >= sizeof buffer) return {};
    return std::string(buffer) + "\\Kesto";
}

bool AppendTrailLine(const std::string& folder, const std::string& line, std::string& why) {
    if (!CheckFolder(folder, why)) return false;
    const std::string path = Rotated(folder, 0);
    // The writers of one user take turns by a named mutex of the user's session.
    HANDLE turn = CreateMutexA(nullptr, FALSE, "Local\\kesto-audit-trail");
    // Waits at most five seconds, so a stuck writer delays a release and does not hold it for
    // good.
    if (turn != nullptr) WaitForSingleObject(turn, 5000);
    // Declared before file and so destroyed after it: the trail file is closed before the next
    // writer gets its turn.
    struct Released {
        HANDLE turn;
        ~Released() {
            if (turn != nullptr) {
                ReleaseMutex(turn);
                CloseHandle(turn);
            }
        }
    } released{turn};
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the end of the file. The
    // other two rights let the handle's attributes and security be read for the checks.
    Handle file(OpenOrMake(path, FILE_APPEND_DATA | READ_CONTROL | FILE_READ_ATTRIBUTES, true));
    if (!file.ok()) return why = Why("cannot open", path), false;
    if (!OwnFile(file.get(), path, why)) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return why = Why("cannot inspect", path), false;
    // The 2 is for the line's "\r\n". At 1,048,000 bytes a line of 600 makes 1,048,602, over the
    // limit of 1,048,576, so the files rotate first. An empty file is never rotated, so a line
    // longer than the limit is still written.
    if (size.QuadPart > 0 && size.QuadPart + static_cast<long long>(line.size()) + 2 > kTrailRotateBytes) {
        // An open handle would follow the old file to its new name, so it is closed here and the
        // name is opened afresh after the shift.
        file.Reset(INVALID_HANDLE_VALUE);
        // From the oldest down, so that no file is overwritten before it has moved: .4 replaces
        // .5, and so on until audit.jsonl becomes .1. Gaps in the row are skipped.
        for (int n = kTrailKeptFiles; n > 0; --n)
            if (!MoveFileExA(Rotated(folder, n - 1).c_str(), Rotated(folder, n).c_str(), MOVEFILE_REPLACE_EXISTING) &&
                GetLastError() != ERROR_FILE_NOT_FOUND)
                return why = Why("cannot rotate", path), false;
        file.Reset(OpenOrMake(path, FILE_APPEND_DATA | READ_CONTROL | FILE_READ_ATTRIBUTES, true));
        if (!file.ok()) return why = Why("cannot make", path), false;
        if (!OwnFile(file.get(), path, why)) return false;
    }
    std::string text = line + "\r\n";
    DWORD wrote = 0;
    if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) || wrote != text.size())
        return why = Why("cannot write", path), false;
    return true;
}

bool TrailSecret(const std::string& folder, std::string& secret, std::string& why) {
    if (!CheckFolder(folder, why)) return false;
    const std::string path = folder + "\\audit.key";
    Handle file(OpenOrMake(path, GENERIC_READ, false));
    if (!file.ok() && GetLastError() == ERROR_FILE_NOT_FOUND) {
        // Written whole under a name of this process's, then moved to the name, kept if another
        // process made it meanwhile.
        std::string draft = folder + "\\.audit.key." + std::to_string(GetCurrentProcessId()) + ".tmp";
        // An interrupted process with the same id may have left a draft, which OpenOrMake would
        // open instead of making a new one.
        DeleteFileA(draft.c_str());
        unsigned char bytes[kSecretBytes];
        bool written = false;
        {
            Handle made(OpenOrMake(draft, GENERIC_WRITE, true));
            DWORD wrote = 0;
            written = made.ok() &&
                      BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0 &&
                      WriteFile(made.get(), bytes, sizeof bytes, &wrote, nullptr) && wrote == sizeof bytes &&
                      FlushFileBuffers(made.get());
        }
        SecureZeroMemory(bytes, sizeof bytes);
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, so the first
        // key stands. The process that came second drops its draft and reads that key below, and
        // both then hash a holder alike.
        bool placed = written && (MoveFileExA(draft.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) ||
                                  GetLastError() == ERROR_ALREADY_EXISTS);
        DeleteFileA(draft.c_str());
        if (!placed) return why = Why("cannot make", path), false;
        file.Reset(OpenOrMake(path, GENERIC_READ, false));
    }
    if (!file.ok()) return why = Why("cannot open", path), false;
    if (!OwnFile(file.get(), path, why)) return false;
    // One byte more than a key, so that a longer file shows: 33 bytes or more give a count of 33
    // and are refused.
    secret.assign(kSecretBytes + 1, '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), &secret[0], static_cast<DWORD>(secret.size()), &got, nullptr) || got != kSecretBytes) {
        SecureZeroMemory(&secret[0], secret.size());
        return why = path + " does not hold 32 bytes", false;
    }
    secret.resize(kSecretBytes);
    return true;
}

bool ReadTrail(const std::string& folder, std::vector<std::string>& contents, std::string& why) {
    // Does not call CheckFolder, so reading never makes the folder; where it is missing, the
    // result is true with nothing added. Contents are added to what the caller's vector already
    // holds.
    for (int n = kTrailKeptFiles; n >= 0; --n) {
        std::string path = Rotated(folder, n);
        Handle file(OpenOrMake(path, GENERIC_READ | READ_CONTROL, false));
        if (!file.ok() && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) continue;
        if (!file.ok()) return why = Why("cannot open", path), false;
        if (!OwnFile(file.get(), path, why)) return false;
        std::string text;
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
        contents.push_back(std::move(text));
    }
    return true;
}

void LogToSystem(const std::string&) {}  // the trail's file is the record on Windows

}  // namespace kesto_cli
