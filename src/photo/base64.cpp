#include "photo/base64.h"

#include <cstring>

namespace kesto {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;  // '=', white space, line breaks, NUL and everything else
}

// Shifts on the two's-complement bits, so that a -1 sets every bit it supplies.
unsigned Shl(int v, int n) { return static_cast<unsigned>(v) << n; }
unsigned Sar(int v, int n) { return v >= 0 ? static_cast<unsigned>(v >> n) : ~(static_cast<unsigned>(~v) >> n); }

unsigned char Byte1(int a, int b) { return static_cast<unsigned char>((Shl(a, 2) | Sar(b, 4)) & 255u); }
unsigned char Byte2(int b, int c) { return static_cast<unsigned char>((Shl(b, 4) | Sar(c, 2)) & 255u); }
unsigned char Byte3(int c, int d) { return static_cast<unsigned char>((Shl(c, 6) | static_cast<unsigned>(d)) & 255u); }

}  // namespace

int Base64Encode(const unsigned char* input, char* output, int length) {
    if (length < 0) {
        output[0] = '\0';
        return 0;
    }
    std::size_t left = length == 0 ? std::strlen(reinterpret_cast<const char*>(input)) : static_cast<std::size_t>(length);
    char* o = output;
    for (; left > 3; left -= 3, input += 3) {
        *o++ = kAlphabet[input[0] >> 2];
        *o++ = kAlphabet[((input[0] & 3) << 4) | (input[1] >> 4)];
        *o++ = kAlphabet[((input[1] & 15) << 2) | (input[2] >> 6)];
        *o++ = kAlphabet[input[2] & 63];
    }
    if (left > 0) {
        unsigned b0 = input[0];
        unsigned b1 = left > 1 ? input[1] : 0;
        unsigned b2 = left > 2 ? input[2] : 0;
        *o++ = kAlphabet[b0 >> 2];
        *o++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *o++ = left > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        *o++ = left > 2 ? kAlphabet[b2 & 63] : '=';
    }
    *o = '\0';
    return static_cast<int>(o - output);
}

int Base64Decode(const char* input, unsigned char* output) {
    std::size_t m = std::strlen(input);
    unsigned char* o = output;
    if (m > 0) {
        std::size_t lastStart = (m - 1) / 4 * 4;
        for (std::size_t g = 0; g < lastStart; g += 4) {
            int a = Value(input[g]), b = Value(input[g + 1]), c = Value(input[g + 2]), d = Value(input[g + 3]);
            *o++ = Byte1(a, b);
            *o++ = Byte2(b, c);
            *o++ = Byte3(c, d);
        }
        // The last group holds one to four characters; the missing ones count as NUL.
        char last[4] = {};
        std::memcpy(last, input + lastStart, m - lastStart);
        int a = Value(last[0]), b = Value(last[1]), c = Value(last[2]), d = Value(last[3]);
        *o++ = Byte1(a, b);
        if (last[1] != '=' && last[2] != '=') *o++ = Byte2(b, c);
        if (last[2] != '=' && last[3] != '=') *o++ = Byte3(c, d);
    }
    *o = '\0';
    return static_cast<int>(o - output);
}

}  // namespace kesto
