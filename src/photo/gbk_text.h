// Walking GBK (code page 936) text one character at a time: a lead byte 0x81-0xFE followed
// by a trail byte 0x40-0x7E or 0x80-0xFE is one double-byte character, never split.
#pragma once

#include <cstddef>
#include <string>

namespace kesto {

// Bytes of the character that starts at text[i]: 2 for a double-byte character, else 1.
std::size_t GbkCharBytes(const std::string& text, std::size_t i);

// The text without its longest run of trailing single-byte white space (space, \t, \n, \v,
// \f, \r); a double-byte character is never white space, whatever its trail byte.
std::string TrimTrailingWhiteSpace(const std::string& text);

// Position of the last single-byte character c (never a trail byte), or npos.
std::size_t FindLastSingleByte(const std::string& text, char c);

}  // namespace kesto
