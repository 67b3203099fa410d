// KestoIDCardAPI bound at run time: kesto starts, and answers --help, --version and doctor,
// with no library present. The commands call the exports by their plain names; the
// forwarders in library_binding.cpp load the library on first use.
#pragma once

#include <string>
#include <vector>

namespace kesto_cli {

// One loaded module as doctor shows it.
struct ModuleFile {
    std::string role;     // "library", "reader library", "photo decoder"
    std::string name;     // the name it was asked for (libsdtapi.so, sdtapi.dll)
    std::string path;     // the file the loader took, UTF-8
    std::string version;  // Windows: the version resource; Linux: the SONAME and the real file's name
    bool simulator = false;  // one of our stand-ins: they export their control functions beside the reader's
    std::vector<std::string> lookedIn;  // a reader library not loaded: where the library looked for it
};

// Loads the library and checks every export the header declares. Throws a Failure with
// ExitStatus::Library naming the missing file, where it was looked for and what to install.
void RequireLibrary();

// The library, its reader library and its photo decoder as loaded; loads the library first.
std::vector<ModuleFile> LoadedModules();

// What the simulator standing in for the reader library could not load (its card file or
// script, the line and why); empty when it loaded them, or the reader library is a reader's.
std::string SimulatorLoadError();

// Empty when the library has its reader library and photo decoder; else what is missing and
// where it was looked for, to follow a "no reader found".
std::string MissingReaderLibraries();

}  // namespace kesto_cli
