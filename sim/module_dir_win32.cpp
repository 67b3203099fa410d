/*
 * Finds the module that holds this function's own address and returns its path up to the last
 * separator.
 */
#include <windows.h>

#include "module_dir.h"

namespace kesto::sim {

std::string OwnLibraryDirectory() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnLibraryDirectory), &module))
        return std::string();
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A path that does not fit is cut and reported as MAX_PATH characters, so that length counts
    // as failure.
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string full(path, n);
    std::size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

}  // namespace kesto::sim
