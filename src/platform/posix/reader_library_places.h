// Where the reader's two libraries are looked for once the loader's own path (LD_LIBRARY_PATH,
// the run path, ld.so.cache, /lib, /usr/lib) lacks them, in order. The library looks there,
// and kesto doctor names the same places.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

namespace kesto::platform {

// A reader maker's libraries go here, in the folder the library itself is in (in the packages
// /usr/lib/<multiarch>/KestoIDCardAPI/reader/), so that a tar.gz unpacked anywhere has its own.
constexpr char kReaderLibraryFolder[] = "KestoIDCardAPI/reader";

// The variable that names one folder more, tried last (the simulator's, for one).
constexpr char kReaderLibraryVariable[] = "KESTO_READER_LIBRARY_DIR";

// The variable's folder: empty when it is unset, not absolute (a current directory the
// library changes would move it), or the program runs set-uid, where the loader ignores
// LD_LIBRARY_PATH for the same reason.
inline std::string ReaderLibraryVariableFolder() {
    const char* value = secure_getenv(kReaderLibraryVariable);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// The folders after the loader's path, for the library in libraryFolder.
inline std::vector<std::string> ReaderLibraryFolders(const std::string& libraryFolder) {
    std::vector<std::string> folders{libraryFolder + "/" + kReaderLibraryFolder};
    std::string variable = ReaderLibraryVariableFolder();
    if (!variable.empty()) folders.push_back(variable);
    return folders;
}

}  // namespace kesto::platform
