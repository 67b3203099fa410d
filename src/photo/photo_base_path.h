// The photo base path of a read: directory, separator, base name, no extension.
#pragma once

#include <cstddef>
#include <string>

namespace kesto {

constexpr std::size_t kMaxPhotoBasePathBytes = 250;
constexpr int kPhotoBasePathTooLong = -8;  // internal: the reads turn it into 1
constexpr int kNoPhotoDirectory = -7;      // internal: neither folder can be used; also 1

// Card text made into one file-name component, the same rule on every system.
std::string SafeFileNamePart(const std::string& gbkText);

// Builds the base path from the photo settings and the record's IdNumber and Name (GBK,
// zero-terminated) and copies its bytes, without a terminator, to out (zero-filled, at least
// 251 bytes). Returns 0, or -8 with out untouched when the path exceeds 250 bytes. Makes the
// photo directory the process's current directory when it can; else uses the fallback, and
// returns -7 with out untouched when that is refused.
int BuildPhotoBasePath(const char* idNumber, const char* name, char* out);

// The folder part of a base path, its separator included; empty when there is none.
std::string BasePathFolder(const std::string& basePath);

}  // namespace kesto
