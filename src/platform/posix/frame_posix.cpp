/*
 * Answers the platform layer's process-level calls on POSIX: the module's own name from the
 * dynamic loader, messages on stderr in place of a dialog, and socket start and stop calls that
 * have nothing to do here.
 */
#include <dlfcn.h>

#include <cstdio>

#include "platform/platform.h"

namespace kesto::platform {

std::string ModuleName() {
    Dl_info info = {};
    std::string path;
    // Asks the loader which file holds this very function, so a shared library gets its own name.
    if (dladdr(reinterpret_cast<void*>(&ModuleName), &info) != 0 && info.dli_fname != nullptr)
        path = info.dli_fname;
    std::string::size_type slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Cuts at the first dot, so "libA.so.1" becomes "libA" and then "A".
    std::string::size_type dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    // libKestoIDCardAPI.so is the module the Windows build calls KestoIDCardAPI.
    if (name.compare(0, 3, "lib") == 0) name.erase(0, 3);
    return name;
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", PathText(caption).c_str(), PathText(text).c_str());
    std::fflush(stderr);
}

bool StartSocketLayer(std::uint16_t requested, std::uint16_t* granted) {
    *granted = requested;
    return true;
}

void StopSocketLayer() {}

void SetSocketError(int) {}

}  // namespace kesto::platform
