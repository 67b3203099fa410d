/*
 * Hands each write to the platform's replace call with owner-only access and returns its verdict
 * unchanged.
 */
#include "identity/output_file.h"

#include "platform/platform.h"

namespace kesto {

bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size) {
    return platform::ReplaceFileContents(path, bytes, size, platform::FileAccess::OwnerOnly);
}

}  // namespace kesto
