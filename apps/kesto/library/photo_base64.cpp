/*
 * Encodes a file as base64 through the library's export, and puts into words why a file is
 * refused. Both functions test for a regular file within the same size limit, so a change to one
 * belongs in the other.
 */
#include "library/photo_base64.h"

#include "KestoIDCardAPI.h"
#include "system/files.h"

namespace kesto_cli {

int EncodeFileBase64(const std::string& path, std::string& text) {
    long long size = 0;
    if (InspectFile(path, &size) != FileKind::Regular || size > KESTO_MAX_BASE64_FILE_BYTES) return KESTO_E_FILE_READ;
    // The export writes 4 characters for every started 3 bytes, and no terminator.
    std::string buffer(static_cast<std::size_t>((size + 2) / 3 * 4 + 4), '\0');
    int length = 0;
    int result = Kesto_PhotoToStrBase64(&buffer[0], &length, path.c_str());
    if (result != 0) return result;
    // The reported length is checked before it is used; text changes only on success.
    if (length < 0 || static_cast<std::size_t>(length) > buffer.size()) return KESTO_E_FILE_READ;
    buffer.resize(static_cast<std::size_t>(length));
    text.swap(buffer);
    return 0;
}

std::string Base64Refusal(const std::string& path) {
    long long size = 0;
    switch (InspectFile(path, &size)) {
        case FileKind::Missing: return "no such file";
        case FileKind::NotRegular: return "not a regular file";
        case FileKind::Regular: break;
    }
    // The shift by 20 turns bytes into MiB.
    if (size > KESTO_MAX_BASE64_FILE_BYTES)
        return "larger than " + std::to_string(KESTO_MAX_BASE64_FILE_BYTES >> 20) + " MiB, the most the export encodes";
    return std::string();
}

}  // namespace kesto_cli
