#include "photo/photo_base_path.h"

#include <cstring>

#include "photo/gbk_text.h"
#include "platform/platform.h"
#include "reader/allocation_points.h"
#include "reader/library_state.h"

namespace kesto {

namespace {

bool IsForbiddenByte(unsigned char b) {
    return b < 0x20 || b == 0x7F || b >= 0x80 || std::strchr("/\\:*?\"<>|", b) != nullptr;
}

// Names that Windows opens as a device whatever the extension ("NUL.Bmp" swallows the photo).
bool IsDeviceName(const std::string& part) {
    std::string stem = part.substr(0, part.find_first_of(". "));
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (stem == device) return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '0' && stem[3] <= '9';
}

// A card-derived part as the file system spells it: trimmed, made safe, then in the path's
// own encoding (UTF-8 on POSIX).
std::string CardPart(const char* text) {
    return platform::PathText(SafeFileNamePart(TrimTrailingWhiteSpace(text != nullptr ? text : "")));
}

std::string BaseName(const LibraryState& state, const char* idNumber, const char* name) {
    switch (state.PhotoNameType) {
        case 1:
            return CardPart(name);
        case 2:
            return CardPart(idNumber);
        case 3:
            return CardPart(name) + "_" + CardPart(idNumber);
        case 4:
            return state.CustomPhotoName;  // the caller's own name, used exactly as stored
        default:
            return "tmp";
    }
}

}  // namespace

// Separators, characters file names may not hold (\/:*?"<>|, controls, bytes outside a GBK
// character) and leading dots become '_' (double-byte characters stay whole); a device name
// (CON, NUL, COM1, ...) gets a leading '_'.
std::string SafeFileNamePart(const std::string& gbkText) {
    std::string part;
    bool leading = true;
    for (std::size_t i = 0; i < gbkText.size();) {
        std::size_t n = GbkCharBytes(gbkText, i);
        unsigned char b = static_cast<unsigned char>(gbkText[i]);
        bool leadingDot = leading && b == '.';
        if (n == 2)
            part.append(gbkText, i, 2);
        else
            part.push_back(IsForbiddenByte(b) || leadingDot ? '_' : static_cast<char>(b));
        leading = leadingDot;
        i += n;
    }
    if (IsDeviceName(part)) part.insert(part.begin(), '_');
    return part;
}

int BuildPhotoBasePath(const char* idNumber, const char* name, char* out) {
    StateLock lock;
    ReachAllocationPoint(AllocationPoint::PhotoBasePath);
    const LibraryState& state = g_state;
    // The directory is tested afresh every time; a failed test leaves PhotoDirectory as it is.
    // A change into the directory that is already current is skipped only where the system
    // shows that it would succeed and change nothing, so the result and the current directory
    // afterwards are those the change would give.
    const bool usable = platform::IsCurrentDirectory(state.PhotoDirectory) || platform::ChangeDirectory(state.PhotoDirectory);
    std::string path = usable ? state.PhotoDirectory : std::string(platform::FallbackDirectory());
    if (path.empty()) return kNoPhotoDirectory;  // the fallback folder was refused
    path += platform::PathSeparator();  // always, even after a directory that ends in one
    path += BaseName(state, idNumber, name);
    if (path.size() > kMaxPhotoBasePathBytes) return kPhotoBasePathTooLong;
    std::memcpy(out, path.data(), path.size());
    return 0;
}

std::string BasePathFolder(const std::string& basePath) {
    // '/' is never the second byte of a GBK character (nor part of a UTF-8 one); '\\' can be.
    std::size_t cut = basePath.find_last_of('/');
    if (platform::PathSeparator() != '/') {
        std::size_t separator = FindLastSingleByte(basePath, platform::PathSeparator());
        if (separator != std::string::npos && (cut == std::string::npos || separator > cut)) cut = separator;
    }
    return cut == std::string::npos ? std::string() : basePath.substr(0, cut + 1);
}

}  // namespace kesto
