// Whole-file reads and writes for the stand-ins (paths in the system's 8-bit encoding).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kesto::sim {

enum class ReadResult { Ok, CannotOpen, TooLarge, ReadError };

// Reads the whole file into out; TooLarge when it holds more than limit bytes.
ReadResult ReadFileBytes(const std::string& path, std::size_t limit, std::vector<unsigned char>& out);

// relative taken from the folder of file; an absolute path (or a drive's) as it is.
std::string ResolveBeside(const std::string& file, const std::string& relative);

// Creates or replaces the file with exactly these bytes; on a failed write the file is removed.
bool WriteFileBytes(const std::string& path, const unsigned char* data, std::size_t size);

}  // namespace kesto::sim
