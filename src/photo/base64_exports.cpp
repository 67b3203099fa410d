// A file as Base64 text in the caller's buffer, and Base64 text back into the fixed photo file.
// A failed call touches none of the caller's buffers and leaves no partly written file.
#include <cstring>
#include <memory>
#include <new>

#include "KestoIDCardAPI.h"
#include "photo/base64.h"
#include "platform/platform.h"
#include "reader/library_state.h"

namespace {

int PhotoToText(char* text, int* textLength, const char* photoPath) {
    kesto::platform::FileBytes bytes;
    if (!kesto::platform::ReadRegularFile(photoPath, KESTO_MAX_BASE64_FILE_BYTES, &bytes)) return KESTO_E_FILE_READ;
    // The caller's buffer holds the text: it is written only once the file was read whole.
    std::size_t count = kesto::Base64EncodeUnterminated(bytes.data.get(), bytes.size, text);
    *textLength = static_cast<int>(count);  // 0 for an empty file, text left as it was
    return 0;
}

int TextToPhoto(const char* text, int textLength, char* photoPath) {
    // Only the first textLength characters are looked at, fewer when a NUL comes first.
    const void* nul = textLength > 0 ? std::memchr(text, '\0', static_cast<std::size_t>(textLength)) : nullptr;
    std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                        : static_cast<std::size_t>(textLength);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[kesto::Base64DecodedBytes(length)]);
    std::size_t count = length > 0 ? kesto::Base64DecodeUnterminated(text, length, bytes.get()) : 0;

    // A new file takes the name whole: a reader or a second writer never meets a part of one.
    const std::string path = kesto::platform::FixedBase64PhotoFile();
    kesto::platform::RemoveLeftoversBeside(path);
    if (!kesto::platform::ReplaceFileContents(path, bytes.get(), count, kesto::platform::FileAccess::Fixed))
        return KESTO_E_FILE_WRITE;
    std::memcpy(photoPath, path.data(), path.size());
    return 0;
}

}  // namespace

extern "C" {

KESTO_API int KESTO_CALL Kesto_PhotoToStrBase64(char* text, int* textLength, const char* photoPath) {
    if (text == nullptr || textLength == nullptr || photoPath == nullptr) return KESTO_E_BAD_LENGTH;
    // One call at a time, so that threads of one process never meet on the file's exclusive open.
    kesto::StateLock lock;
    try {
        return PhotoToText(text, textLength, photoPath);
    } catch (const std::bad_alloc&) {
        return KESTO_E_FILE_READ;  // the file cannot be held in memory
    }
}

KESTO_API int KESTO_CALL Kesto_StrBase64ToPhoto(const char* text, int textLength, char* photoPath) {
    if (textLength < 0 || photoPath == nullptr || (text == nullptr && textLength > 0)) return KESTO_E_BAD_LENGTH;
    kesto::StateLock lock;  // one writer of the shared fixed file at a time in this process
    try {
        return TextToPhoto(text, textLength, photoPath);
    } catch (const std::bad_alloc&) {
        return KESTO_E_FILE_WRITE;  // nothing was written
    }
}

}  // extern "C"
