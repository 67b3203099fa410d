// The operating system's side of the run-time binding: one implementation per platform
// (library_loader_posix.cpp, library_loader_win32.cpp).
#pragma once

#include <string>
#include <vector>

#include "library_binding.h"

namespace kesto_cli {

// Loads KestoIDCardAPI by the name the system's loader knows it by; a Failure with
// ExitStatus::Library that names the missing file, where it was looked for and what to install.
void* OpenLibrary();

// An export of a loaded module, or null.
void* FindExport(void* module, const char* name);

// The loaded reader library and photo decoder (null when not loaded).
void* ReaderModule();
void* DecoderModule();

// The library's file name as the loader is asked for it.
const char* LibraryFileName();

// The library, the reader library and the photo decoder as loaded, in this order.
std::vector<ModuleFile> DescribeModules(void* library);

}  // namespace kesto_cli
