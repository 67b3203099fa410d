#include <windows.h>
#include <share.h>

#include "platform/platform.h"

namespace kesto::platform {

std::FILE* CreateOutputFile(const std::string& path, bool binary) {
    return std::fopen(path.c_str(), binary ? "wb" : "w");
}

std::FILE* OpenInputFileExclusive(const std::string& path) {
    return _fsopen(path.c_str(), "rb", _SH_DENYRW);
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool EntryExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace kesto::platform
