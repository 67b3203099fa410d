// The operating system's side of the run-time binding: one implementation per platform
// (library_loader_posix.cpp, library_loader_win32.cpp).
#pragma once

#include <string>
#include <vector>

#include "library/library_binding.h"

namespace kesto_cli {

enum class Module { Library, Reader, Decoder };

// The file name the loader is asked for (libsdtapi.so, sdtapi.dll), UTF-8.
std::string ModuleName(Module module);

// Loads KestoIDCardAPI by the name the system's loader knows it by; a Failure with
// ExitStatus::Library that names the missing file, where it was looked for and what to install.
void* OpenLibrary();

// The reader library or the photo decoder as the library's load brought it in; null if not.
void* LoadedModule(Module module);

// An export of a loaded module, or null.
void* FindExport(void* module, const char* name);

// The file a loaded module came from and its version, as doctor shows them.
void DescribeModule(void* module, ModuleFile& file);

// Where the loaded library looks for the reader library or the photo decoder when it has not
// loaded it, each place in words, in order; empty where the library cannot load without them
// (Windows: the loader refuses the DLL then).
std::vector<std::string> ReaderLibraryPlaces(void* library, Module module);

}  // namespace kesto_cli
