#include "identity/output_file.h"

#include <cstdio>

#include "platform/platform.h"

namespace kesto {

bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, bool binary) {
    std::FILE* file = platform::CreateOutputFile(path, binary);
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    written = (std::fclose(file) == 0) && written;
    if (!written) platform::RemoveFile(path);
    return written;
}

}  // namespace kesto
