// Bytes as lower-case hex digits, the form of the bridge's token.
#pragma once

#include <string>

namespace kesto_cli {

inline std::string HexText(const unsigned char* bytes, std::size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 15];
    }
    return hex;
}

}  // namespace kesto_cli
