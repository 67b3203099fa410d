// The names a read of the browser transports makes in their photo folder, the only ones they
// remove there: the photo files and the fingerprint file of the base name "tmp" (their reads
// leave Kesto_SetPhotoName at 0), and the library's own temporary files beside them,
// ".kesto-<pid>-<hex digits>" with ".tmp", ".WLT" or ".Bmp", or an earlier version's work
// folder ".kesto-<pid>-<n>.d" holding "p.WLT" and "p.Bmp".
#pragma once

#include <string>

namespace kesto_cli {

constexpr const char* kReadFileNames[] = {"tmp.WLT", "tmp.Bmp", "tmp.Jpg", "tmp_FP.WLT"};
constexpr const char* kWorkFolderFileNames[] = {"p.WLT", "p.Bmp"};

// ".kesto-<pid>-<hex digits>" then one of the suffixes; false for any other name.
inline bool LibraryTemporaryName(const std::string& name, const char* const* suffixes, std::size_t count) {
    const std::string prefix = ".kesto-";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = name.find_first_not_of("0123456789", prefix.size());
    if (at == prefix.size() || at == std::string::npos || name[at] != '-') return false;
    std::size_t end = name.find_first_not_of("0123456789abcdef", at + 1);
    if (end == at + 1 || end == std::string::npos) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (name.compare(end, std::string::npos, suffixes[i]) == 0) return true;
    return false;
}

// A file a read makes.
inline bool ReadFileName(const std::string& name) {
    for (const char* made : kReadFileNames)
        if (name == made) return true;
    static const char* const kSuffixes[] = {".tmp", ".WLT", ".Bmp"};
    return LibraryTemporaryName(name, kSuffixes, 3);
}

// A work folder an earlier version's read made.
inline bool WorkFolderName(const std::string& name) {
    static const char* const kSuffix[] = {".d"};
    return LibraryTemporaryName(name, kSuffix, 1);
}

}  // namespace kesto_cli
