// The files a read writes: all bytes or none.
#pragma once

#include <cstddef>
#include <string>

namespace kesto {

// Puts size bytes at path as a new file that then takes the name (a file or link there is
// replaced, never written through). A new file is its owner's only: card data is personal.
// False when the file cannot be produced whole; then nothing of it remains.
bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size);

}  // namespace kesto
