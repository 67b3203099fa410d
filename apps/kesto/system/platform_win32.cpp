#include <windows.h>
#include <olectl.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "KestoIDCardAPI.h"
#include "system/platform.h"

namespace kesto_cli {

namespace {
std::string ToUtf8(UINT codePage, const std::string& text) {
    if (text.empty()) return text;
    int units = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return text;
    std::vector<wchar_t> wide(static_cast<std::size_t>(units));
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &out[0], bytes, nullptr, nullptr);
    return out;
}
}  // namespace

std::string GbkToUtf8(const std::string& gbk) { return ToUtf8(936, gbk); }

// Paths and command-line arguments are in the ANSI code page.
std::string PathToUtf8(const std::string& path) { return ToUtf8(CP_ACP, path); }

void SetEnvironmentDefault(const char* name, const std::string& value) {
    if (std::getenv(name) == nullptr) _putenv_s(name, value.c_str());  // the C run-time's copy too
}

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return ".";
    std::string program(path, n);
    return program.substr(0, program.find_last_of("\\/"));
}

std::string AbsolutePath(const std::string& path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return path;
    return std::string(full, n);
}

std::string ExpandedPath(const std::string& path) {
    std::vector<char> expanded(32768);  // the longest an expansion can be
    DWORD n = ExpandEnvironmentStringsA(path.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (n == 0 || n > expanded.size()) return path;
    return expanded.data();  // the ANSI count may overstate the length: up to the terminator
}

void PrepareStandardOutput() {
    // A console shows UTF-8 only when told so; pipes and files take the bytes as they are.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR) SetConsoleOutputCP(CP_UTF8);
}

namespace {
std::atomic<bool> g_stopRequested{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_stopRequested = true;
            return TRUE;
        default:
            return FALSE;
    }
}
}  // namespace

// A closed pipe already shows as a failed write on Windows.
void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool StopRequested() { return g_stopRequested; }

void PauseMilliseconds(int ms) {
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

std::string LibraryPhotoFolder() { return "C:\\"; }

std::string PrivatePhotoFolderProblem() { return {}; }

std::string InstalledSixtyFourBitKesto() {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return {};
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\KestoIDCardAPI", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return {};
    char folder[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof folder - 1;  // the value need not end with its NUL
    LONG got = RegQueryValueExA(key, "InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
    RegCloseKey(key);
    if (got != ERROR_SUCCESS || type != REG_SZ) return {};
    std::string program(folder);
    if (program.empty()) return {};
    if (program.back() != '\\') program += '\\';
    program += "bin\\kesto.exe";
    DWORD attributes = GetFileAttributesA(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return program;
}

unsigned AnsiCodePage() { return GetACP(); }

bool SelfRegistrationAvailable() { return true; }
long RegisterLibrary() { return static_cast<long>(DllRegisterServer()); }
long UnregisterLibrary() { return static_cast<long>(DllUnregisterServer()); }

}  // namespace kesto_cli
