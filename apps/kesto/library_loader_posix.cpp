#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exit_status.h"
#include "library_loader.h"

namespace kesto_cli {

namespace {

const char kLibrary[] = "libKestoIDCardAPI.so.1";
const char kReader[] = "libsdtapi.so";
const char kDecoder[] = "libWltRS.so";

std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/'));
}

// The entries of a colon-separated list, each once, empty ones left out.
std::vector<std::string> Folders(const std::string& list) {
    std::vector<std::string> folders;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && std::find(folders.begin(), folders.end(), entry) == folders.end()) folders.push_back(entry);
        start = end + 1;
    }
    return folders;
}

// A loaded object's string table. The loader relocates the dynamic section's addresses in place
// where that section is writable; where it is read-only (RISC-V, MIPS) they stay as linked,
// below the object's load address.
const char* StringTable(const ElfW(Dyn)* dynamic, ElfW(Addr) loadAddress) {
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_STRTAB)
            return reinterpret_cast<const char*>(d->d_un.d_ptr < loadAddress ? d->d_un.d_ptr + loadAddress : d->d_un.d_ptr);
    return nullptr;
}

// kesto's own run path, $ORIGIN spelt out. The loader's first object is the program.
std::vector<std::string> RunPath() {
    const char* strtab = StringTable(_DYNAMIC, _r_debug.r_map->l_addr);
    const char* runpath = nullptr;
    for (const ElfW(Dyn)* d = _DYNAMIC; strtab != nullptr && d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_RUNPATH || (d->d_tag == DT_RPATH && runpath == nullptr)) runpath = strtab + d->d_un.d_val;
    std::vector<std::string> folders = Folders(runpath != nullptr ? runpath : "");
    for (std::string& folder : folders)
        for (std::size_t at; (at = folder.find("$ORIGIN")) != std::string::npos;) folder.replace(at, 7, ExecutableFolder());
    return folders;
}

std::vector<std::string> LibraryPath() {
    const char* env = std::getenv("LD_LIBRARY_PATH");
    return Folders(env != nullptr ? env : "");
}

std::string Joined(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& f : folders) text += (text.empty() ? "" : ":") + f;
    return text;
}

std::string SearchedPlaces() {
    std::string places;
    if (!LibraryPath().empty()) places += "LD_LIBRARY_PATH (" + Joined(LibraryPath()) + "), ";
    if (!RunPath().empty()) places += "kesto's run path (" + Joined(RunPath()) + "), ";
    return places + "the system's library folders (ld.so.cache, /lib, /usr/lib)";
}

// The library's file in the folders the loader would try before its cache, in its order.
// Looked up here because a dlopen intercepted by a sanitizer's run-time no longer sees
// kesto's run path.
std::string LibraryFile() {
    std::vector<std::string> folders = LibraryPath();
    for (const std::string& f : RunPath()) folders.push_back(f);
    for (const std::string& folder : folders) {
        std::string path = folder + "/" + kLibrary;
        if (access(path.c_str(), F_OK) == 0) return path;
    }
    return kLibrary;  // the loader's cache and the system's folders
}

// The name at the start of dlerror's "libX.so: cannot open shared object file: ...".
std::string MissingName(const std::string& error) {
    std::size_t colon = error.find(": cannot open shared object file");
    if (colon == std::string::npos) return "";
    std::string name = error.substr(0, colon);
    std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string Diagnose(const std::string& error) {
    std::string missing = MissingName(error);
    if (missing == kLibrary)
        return std::string(kLibrary) + " was not found; looked in " + SearchedPlaces() +
               ". Install the KestoIDCardAPI runtime package, or put the library beside kesto";
    if (missing == kReader || missing == kDecoder)
        return "the reader library " + missing + ", which " + kLibrary +
               " needs, was not found; looked in LD_LIBRARY_PATH, the library's own run path and the system's "
               "library folders. Install the reader vendor's " + kReader + " and " + kDecoder +
               ", or for tests without a reader put the simulator's folder on LD_LIBRARY_PATH";
    if (error.find("undefined symbol") != std::string::npos)
        return "a reader library lacks a function " + std::string(kLibrary) + " needs (" + error +
               "): install the reader vendor's " + kReader + " and " + kDecoder + " of a matching version";
    return std::string(kLibrary) + " cannot be loaded: " + error;
}

// The SONAME a loaded object carries.
std::string SoName(const link_map* map) {
    const char* strtab = StringTable(map->l_ld, map->l_addr);
    ElfW(Xword) soname = 0;
    bool has = false;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_SONAME) {
            soname = d->d_un.d_val;
            has = true;
        }
    }
    if (strtab == nullptr || !has) return "";
    return strtab + soname;
}

}  // namespace

std::string ModuleName(Module module) {
    return module == Module::Library ? kLibrary : module == Module::Reader ? kReader : kDecoder;
}

void DescribeModule(void* module, ModuleFile& file) {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
    file.path = map->l_name;
    char real[PATH_MAX];
    std::string realName = realpath(map->l_name, real) != nullptr ? real : "";
    realName = realName.substr(realName.find_last_of('/') + 1);
    std::string soname = SoName(map);
    file.version = (soname.empty() ? "no SONAME" : "SONAME " + soname) + ", file " + realName;
}

void* OpenLibrary() {
    void* handle = dlopen(LibraryFile().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        throw Failure(ExitStatus::Library, Diagnose(error != nullptr ? error : "unknown loader error"));
    }
    return handle;
}

void* FindExport(void* module, const char* name) { return dlsym(module, name); }

void* LoadedModule(Module module) { return dlopen(ModuleName(module).c_str(), RTLD_NOW | RTLD_NOLOAD); }

}  // namespace kesto_cli
