// Small file helpers on C stdio, which takes the same 8-bit paths as the library.
#pragma once

#include <string>

namespace kesto_cli {

bool FileExists(const std::string& path);
// The file's whole content; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// The file's size in bytes, or -1 when it cannot be opened.
long long FileSize(const std::string& path);
// Moves from onto to, replacing a file of that name.
bool MoveOnto(const std::string& from, const std::string& to);
// A name beside path, with the same extension, that no file has yet; empty if none was found.
std::string UnusedSiblingName(const std::string& path);

}  // namespace kesto_cli
