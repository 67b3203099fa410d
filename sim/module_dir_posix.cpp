/*
 * Asks dladdr which loaded file holds this function's own address and returns that file's path up
 * to its last slash.
 */
#include <dlfcn.h>

#include "module_dir.h"

namespace kesto::sim {

std::string OwnLibraryDirectory() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OwnLibraryDirectory), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    std::string full(info.dli_fname);
    std::size_t slash = full.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : full.substr(0, slash + 1);
}

}  // namespace kesto::sim
