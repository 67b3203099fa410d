#include "photo_base64.h"

#include "KestoIDCardAPI.h"
#include "files.h"

namespace kesto_cli {

namespace {
// The text of a larger file would not fit the int that carries its length.
constexpr long long kLargestFile = 1LL << 30;
}  // namespace

int EncodeFileBase64(const std::string& path, std::string& text) {
    long long size = FileSize(path);
    if (size < 0 || size > kLargestFile) return KESTO_E_FILE_READ;
    // The export writes 4 characters for every started 3 bytes, and no terminator.
    std::string buffer(static_cast<std::size_t>((size + 2) / 3 * 4 + 4), '\0');
    int length = 0;
    int result = Kesto_PhotoToStrBase64(&buffer[0], &length, path.c_str());
    if (result != 0) return result;
    if (length < 0 || static_cast<std::size_t>(length) > buffer.size()) return KESTO_E_FILE_READ;
    buffer.resize(static_cast<std::size_t>(length));
    text.swap(buffer);
    return 0;
}

}  // namespace kesto_cli
