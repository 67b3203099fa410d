// Base64 with the RFC 4648 alphabet and '=' padding, no line breaks.
#pragma once

#include <cstddef>

namespace kesto {

// Output size the encoder needs for n bytes: the text and its terminator.
constexpr std::size_t Base64EncodedBytes(std::size_t n) { return (n + 2) / 3 * 4 + 1; }
// Output size the decoder needs for a text of m characters: the bytes and a terminator.
constexpr std::size_t Base64DecodedBytes(std::size_t m) { return (m + 3) / 4 * 3 + 1; }

// Encodes length bytes of input into output, followed by a terminator, and returns the text's
// length, 4 * ceil(length / 3). A length of 0 takes input as a zero-terminated string and
// measures it; a negative length gives the empty text and 0.
int Base64Encode(const unsigned char* input, char* output, int length);

// Decodes the zero-terminated text input into output, followed by a terminator, and returns
// the number of bytes. Never fails: a character outside the alphabet counts as -1, which sets
// every bit it feeds, and a short last group is filled up with such characters.
int Base64Decode(const char* input, unsigned char* output);

// The same two without a terminator, for a caller's buffer of exactly the result's size:
// the encoder writes 4 * ceil(length / 3) characters; the decoder reads exactly length
// characters (a NUL among them is one outside the alphabet) and writes at most
// (length + 3) / 4 * 3 bytes. Each returns what it wrote.
std::size_t Base64EncodeUnterminated(const unsigned char* input, std::size_t length, char* output);
std::size_t Base64DecodeUnterminated(const char* input, std::size_t length, unsigned char* output);

}  // namespace kesto
