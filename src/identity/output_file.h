// The files a read writes: all bytes or none.
#pragma once

#include <cstddef>
#include <string>

namespace kesto {

// Creates or truncates path (binary "wb" or text "w") and writes size bytes. A file that
// cannot be created or written whole counts as not produced; a partial one is removed.
bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, bool binary);

}  // namespace kesto
