/*
 * Wraps the system calls for module names, message boxes and Winsock start and stop. ModuleName
 * builds on OwnModule, and each successful StartSocketLayer needs its own StopSocketLayer.
 * winsock2.h comes before windows.h, which could otherwise bring in the older, clashing winsock.h.
 */
#include <winsock2.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/own_module_win32.h"

namespace kesto::platform {

HMODULE OwnModule() {
    HMODULE module = nullptr;
    // Looks the module up by an address inside it. The reference count stays as it was, so the
    // handle must not be freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnModule), &module);
    return module;
}

std::string ModuleName() {
    char buffer[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(OwnModule(), buffer, MAX_PATH);
    // A cut path returns MAX_PATH and counts as empty.
    std::string path(buffer, n < MAX_PATH ? n : 0);
    std::string::size_type slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string::size_type dot = name.find_last_of('.');
    // Only the last extension goes: a.b.dll gives a.b.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

bool StartSocketLayer(std::uint16_t requested, std::uint16_t* granted) {
    WSADATA data = {};
    if (WSAStartup(requested, &data) != 0) return false;
    *granted = data.wVersion;
    return true;
}

void StopSocketLayer() { WSACleanup(); }

void SetSocketError(int error) { WSASetLastError(error); }

}  // namespace kesto::platform
