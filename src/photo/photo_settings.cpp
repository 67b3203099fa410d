// The four photo setters: which files a read writes, how they are named and where.
//
// PhotoType:      0 BMP, 1 JPEG, 2 Base64 text, 3 compressed only, 4 none; others as 0.
// PhotoNameType:  0 "tmp", 1 Name, 2 IdNumber, 3 Name_IdNumber, 4 the custom name; others as 0.
// Directory mode: 0 the fallback, 1 the executable's directory, 2 the caller's path (tested
//                 at once), others leave PhotoDirectory unchanged.
#include "photo/gbk_text.h"
#include "platform/platform.h"
#include "reader/library_state.h"

namespace {
constexpr int kCustomNameType = 4;
}  // namespace

extern "C" {

KESTO_API int KESTO_CALL Kesto_SetPhotoType(int photoType) {
    kesto::StateLock lock;
    kesto::g_state.PhotoType = photoType;
    return 0;
}

KESTO_API int KESTO_CALL Kesto_SetPhotoName(int nameType) {
    kesto::StateLock lock;
    kesto::g_state.PhotoNameType = nameType;
    return 0;
}

KESTO_API int KESTO_CALL Kesto_SetPhotoNameEx(int nameType, const char* customName) {
    kesto::StateLock lock;
    kesto::g_state.PhotoNameType = nameType;
    // A null custom name is stored as the empty name rather than read.
    if (nameType == kCustomNameType) kesto::g_state.CustomPhotoName = customName != nullptr ? customName : "";
    return 0;
}

KESTO_API int KESTO_CALL Kesto_SetPhotoPath(int mode, const char* path) {
    kesto::StateLock lock;
    std::string& directory = kesto::g_state.PhotoDirectory;
    switch (mode) {
        case 0:
            directory = kesto::platform::FallbackDirectory();
            return 0;
        case 1: {
            // Not tested here: the directory is tested whenever a path is built.
            std::string executable = kesto::platform::ExecutablePath();
            std::size_t separator = kesto::FindLastSingleByte(executable, kesto::platform::PathSeparator());
            directory = separator == std::string::npos ? std::string() : executable.substr(0, separator);
            return 0;
        }
        case 2:
            directory = path != nullptr ? path : "";
            if (kesto::platform::ChangeDirectory(directory)) return 0;
            directory = kesto::platform::FallbackDirectory();
            return KESTO_E_DIRECTORY;
        default:
            return 0;
    }
}

}  // extern "C"
