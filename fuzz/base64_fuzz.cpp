// The Base64 codec with any text and any bytes: the decoder stays inside the output it is
// given for the text's length, and every text the encoder makes decodes back to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "photo/base64.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool InAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

void DecodeAnyText(const std::uint8_t* data, std::size_t size) {
    // The decoder takes a zero-terminated text: the input up to its first zero byte.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    std::vector<unsigned char> out(kesto::Base64DecodedBytes(text.size()));
    int n = kesto::Base64Decode(text.c_str(), out.data());
    Check(n >= 0 && static_cast<std::size_t>(n) < out.size());
    Check(out[static_cast<std::size_t>(n)] == 0);
    // Every group gives at least one byte: 1 to 3 per started group of four.
    std::size_t groups = (text.size() + 3) / 4;
    Check(static_cast<std::size_t>(n) >= groups && static_cast<std::size_t>(n) <= 3 * groups);
}

// The forms without a terminator on the same input: the decoder reads every byte it is given
// (NULs too) and stays inside (size + 3) / 4 * 3 bytes; the encoder writes the same text as the
// terminated one.
void Unterminated(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> out((size + 3) / 4 * 3);
    std::size_t n = kesto::Base64DecodeUnterminated(reinterpret_cast<const char*>(data), size, out.data());
    Check(n <= out.size() && (size == 0 || n >= (size + 3) / 4));
    if (size == 0) return;
    std::vector<char> text((size + 2) / 3 * 4), terminated(kesto::Base64EncodedBytes(size));
    Check(kesto::Base64EncodeUnterminated(data, size, text.data()) == text.size());
    kesto::Base64Encode(data, terminated.data(), static_cast<int>(size));
    Check(std::memcmp(text.data(), terminated.data(), text.size()) == 0);
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;  // a length of 0 asks the encoder to measure a string
    std::vector<char> text(kesto::Base64EncodedBytes(size));
    int length = kesto::Base64Encode(data, text.data(), static_cast<int>(size));
    Check(static_cast<std::size_t>(length) == (size + 2) / 3 * 4);
    Check(text[static_cast<std::size_t>(length)] == '\0');
    std::size_t pad = (3 - size % 3) % 3;
    for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i)
        Check(i >= static_cast<std::size_t>(length) - pad ? text[i] == '=' : InAlphabet(text[i]));

    std::vector<unsigned char> back(kesto::Base64DecodedBytes(static_cast<std::size_t>(length)));
    int n = kesto::Base64Decode(text.data(), back.data());
    Check(static_cast<std::size_t>(n) == size);
    Check(std::memcmp(back.data(), data, size) == 0);
    Check(back[size] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodeAnyText(data, size);
    Unterminated(data, size);
    RoundTrip(data, size);
    return 0;
}
