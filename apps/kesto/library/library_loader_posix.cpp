#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/library_loader.h"
#include "output/exit_status.h"
#include "platform/posix/reader_library_places.h"
#include "system/platform.h"

namespace kesto_cli {

namespace {

const char kLibrary[] = "libKestoIDCardAPI.so.1";
const char kReader[] = "libsdtapi.so";
const char kDecoder[] = "libWltRS.so";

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

// kesto's own folders: its folder (the build tree), and the library folder beside it (the
// installed tree, relocatable). kesto carries no run path, so that the loader searches no
// folder of its own for the C++ run-time at every start.
std::vector<std::string> OwnFolders() {
    std::string folder = ProgramFolder();
    return {folder, folder + "/" KESTO_BIN_TO_LIB};
}

// A string of an object's dynamic section (DT_SONAME, DT_RUNPATH, ...); empty when it has none.
// glibc has relocated the section's addresses on most machines, not on all.
std::string DynamicString(const link_map* map, ElfW(Sxword) tag) {
    const char* strtab = nullptr;
    ElfW(Xword) offset = 0;
    bool has = false;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB) strtab = reinterpret_cast<const char*>(d->d_un.d_ptr);
        if (d->d_tag == tag) {
            offset = d->d_un.d_val;
            has = true;
        }
    }
    if (strtab == nullptr || !has) return "";
    if (reinterpret_cast<ElfW(Addr)>(strtab) < map->l_addr) strtab += map->l_addr;
    return strtab + offset;
}

// An object's run path (DT_RUNPATH, else DT_RPATH), $ORIGIN spelt out as its folder.
std::vector<std::string> RunPath(const link_map* map, const std::string& origin) {
    std::string runpath = DynamicString(map, DT_RUNPATH);
    if (runpath.empty()) runpath = DynamicString(map, DT_RPATH);
    std::vector<std::string> folders = Folders(runpath);
    for (std::string& folder : folders)
        for (std::size_t at; (at = folder.find("$ORIGIN")) != std::string::npos;) folder.replace(at, 7, origin);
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
    places += "kesto's own folders (" + Joined(OwnFolders()) + "), ";
    return places + "the system's library folders (ld.so.cache, /lib, /usr/lib)";
}

// A relative path made absolute against the current directory; its links are kept, so that the
// library keeps the name the loader knows it by.
std::string Anchored(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    std::string rest = path;
    while (rest.compare(0, 2, "./") == 0) rest.erase(0, rest.find_first_not_of('/', 1));
    return std::string(cwd) + "/" + rest;
}

// The library's file in LD_LIBRARY_PATH, then in kesto's own folders; else the name, for the
// loader's cache and the system's folders.
std::string LibraryFile() {
    std::vector<std::string> folders = LibraryPath();
    for (const std::string& f : OwnFolders()) folders.push_back(f);
    for (const std::string& folder : folders) {
        std::string path = folder + "/" + kLibrary;
        // Absolute: a read makes the photo folder the current directory, and the folder the
        // library was loaded from is named again after it (where the reader's libraries were looked for).
        if (access(path.c_str(), F_OK) == 0) return Anchored(path);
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
    return std::string(kLibrary) + " cannot be loaded: " + error;
}

std::string Folder(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct FileSearch {
    std::string suffix;  // "/" and the base name looked for
    std::string path;    // the first loaded object's file that ends in it
};

int MatchFileName(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<FileSearch*>(data);
    std::string file = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (file.size() < search->suffix.size() ||
        file.compare(file.size() - search->suffix.size(), search->suffix.size(), search->suffix) != 0)
        return 0;
    search->path = file;
    return 1;
}

// A loaded object by the base name of its file: a reader library the library loaded by its
// path, and that carries no SONAME the loader could match the name with.
void* LoadedByFileName(const std::string& name) {
    FileSearch search{"/" + name, ""};
    dl_iterate_phdr(MatchFileName, &search);
    return search.path.empty() ? nullptr : dlopen(search.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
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
    std::string soname = DynamicString(map, DT_SONAME);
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

void* LoadedModule(Module module) {
    void* handle = dlopen(ModuleName(module).c_str(), RTLD_NOW | RTLD_NOLOAD);
    return handle != nullptr ? handle : LoadedByFileName(ModuleName(module));
}

std::vector<std::string> ReaderLibraryPlaces(void* library, Module module) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
    const std::string name = ModuleName(module);
    const std::string folder = Folder(map->l_name);
    std::string loader;
    if (!LibraryPath().empty()) loader += "LD_LIBRARY_PATH (" + Joined(LibraryPath()) + "), ";
    std::vector<std::string> runPath = RunPath(map, folder);
    if (!runPath.empty()) loader += "the library's run path (" + Joined(runPath) + "), ";
    std::vector<std::string> places{loader + "the system's library folders (ld.so.cache, /lib, /usr/lib)"};
    // The library's own places, reader_library_places.h's: its folder's, then the variable's.
    std::vector<std::string> folders = kesto::platform::ReaderLibraryFolders(folder);
    const char* variable = std::getenv(kesto::platform::kReaderLibraryVariable);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::string place = folders[i] + (i == 0 ? "" : std::string(" (") + kesto::platform::kReaderLibraryVariable + ")");
        if (access((folders[i] + "/" + name).c_str(), F_OK) == 0)
            place += " (" + name + " is there but was not taken: it does not load, or lacks one of its functions)";
        places.push_back(place);
    }
    if (variable == nullptr || variable[0] == '\0')
        places.push_back(std::string(kesto::platform::kReaderLibraryVariable) + " (not set)");
    else if (variable[0] != '/')
        places.push_back(std::string(kesto::platform::kReaderLibraryVariable) + " (" + variable +
                         ": not an absolute path, not looked in)");
    return places;
}

}  // namespace kesto_cli
