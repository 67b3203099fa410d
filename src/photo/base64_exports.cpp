// A file as Base64 text in the caller's buffer, and Base64 text back into the fixed photo file.
// A failed call touches none of the caller's buffers and leaves no partly written file.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "photo/base64.h"
#include "platform/platform.h"
#include "reader/library_state.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The largest file whose text length, 4 * ceil(n / 3), still fits the caller's int.
constexpr std::size_t kMaxEncodableBytes = static_cast<std::size_t>(INT_MAX / 4) * 3;

// Reads the whole file; false on a read error or when it is too large to encode.
bool ReadWhole(std::FILE* file, std::vector<unsigned char>& bytes) {
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + n > kMaxEncodableBytes) return false;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return std::ferror(file) == 0;
}

int PhotoToText(char* text, int* textLength, const char* photoPath) {
    FileHandle file(kesto::platform::OpenInputFileExclusive(photoPath));
    if (!file) return KESTO_E_FILE_READ;
    std::vector<unsigned char> bytes;
    if (!ReadWhole(file.get(), bytes)) return KESTO_E_FILE_READ;
    file.reset();
    if (bytes.empty()) {
        *textLength = 0;  // an empty file: no text, and text is left as it was
        return 0;
    }
    std::vector<char> encoded(kesto::Base64EncodedBytes(bytes.size()));
    int count = kesto::Base64Encode(bytes.data(), encoded.data(), static_cast<int>(bytes.size()));
    std::memcpy(text, encoded.data(), static_cast<std::size_t>(count));
    *textLength = count;
    return 0;
}

int TextToPhoto(const char* text, int textLength, char* photoPath) {
    // Only the first textLength characters are looked at, fewer when a NUL comes first.
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(textLength) && text[length] != '\0') ++length;
    std::string copy;
    if (length > 0) copy.assign(text, length);
    std::vector<unsigned char> bytes(kesto::Base64DecodedBytes(length));
    std::size_t count = static_cast<std::size_t>(kesto::Base64Decode(copy.c_str(), bytes.data()));

    const char* path = kesto::platform::FixedBase64PhotoFile();
    std::FILE* file = kesto::platform::CreateOutputFile(path, true);
    if (file == nullptr) return KESTO_E_FILE_WRITE;
    bool written = count == 0 || std::fwrite(bytes.data(), 1, count, file) == count;
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        // A short file would pass for a photo: remove what was written and say so.
        kesto::platform::RemoveFile(path);
        return KESTO_E_FILE_WRITE;
    }
    std::memcpy(photoPath, path, std::strlen(path));
    return 0;
}

}  // namespace

extern "C" {

KESTO_API int KESTO_CALL Kesto_PhotoToStrBase64(char* text, int* textLength, const char* photoPath) {
    if (text == nullptr || textLength == nullptr || photoPath == nullptr) return KESTO_E_BAD_LENGTH;
    try {
        return PhotoToText(text, textLength, photoPath);
    } catch (const std::bad_alloc&) {
        return KESTO_E_FILE_READ;  // the file cannot be held in memory
    }
}

KESTO_API int KESTO_CALL Kesto_StrBase64ToPhoto(const char* text, int textLength, char* photoPath) {
    if (textLength < 0 || photoPath == nullptr || (text == nullptr && textLength > 0)) return KESTO_E_BAD_LENGTH;
    kesto::StateLock lock;  // one writer of the shared fixed file at a time
    try {
        return TextToPhoto(text, textLength, photoPath);
    } catch (const std::bad_alloc&) {
        return KESTO_E_FILE_WRITE;  // nothing was written
    }
}

}  // extern "C"
