// Small file helpers on C stdio, which takes the same 8-bit paths as the library.
#pragma once

#include <string>

namespace kesto_cli {

bool FileExists(const std::string& path);
enum class FileKind { Missing, NotRegular, Regular };
// What path names; for a regular file also its size, when size is given.
FileKind InspectFile(const std::string& path, long long* size = nullptr);
// The whole content of a regular file of at most maxBytes bytes (any size when negative);
// false when it is none, is larger, or cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes, long long maxBytes = -1);
// Moves from onto to, replacing a file of that name.
bool MoveOnto(const std::string& from, const std::string& to);
// A name beside path, with the same extension, that no file has yet; empty if none was found.
std::string UnusedSiblingName(const std::string& path);

}  // namespace kesto_cli
