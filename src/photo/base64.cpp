#include "photo/base64.h"

#include <cstdint>
#include <cstring>

namespace kesto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character values: the alphabet's 0 to 63, and -1 for '=', white space, line breaks, NUL
// and everything else.
struct ValueTable {
    signed char value[256];
    constexpr ValueTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr ValueTable kValues;

int Value(char c) { return kValues.value[static_cast<unsigned char>(c)]; }

// Speed tables, same results: the encoder writes two characters per look-up of 12 bits; the
// decoder finds each character's value already shifted to its place in the group's 24 bits,
// with bit 31 set for a character outside the alphabet.
struct PairTable {
    char pair[4096][2];
    constexpr PairTable() : pair() {
        for (int i = 0; i < 4096; ++i) {
            pair[i][0] = kAlphabet[i >> 6];
            pair[i][1] = kAlphabet[i & 63];
        }
    }
};
constexpr PairTable kPairs;

constexpr std::uint32_t kOutside = 0x80000000u;
struct PlacedTable {
    std::uint32_t placed[4][256];
    constexpr PlacedTable() : placed() {
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 256; ++c)
                placed[p][c] = kValues.value[c] < 0 ? kOutside
                                                    : static_cast<std::uint32_t>(kValues.value[c]) << (18 - 6 * p);
    }
};
constexpr PlacedTable kPlaced;

// Shifts on the two's-complement bits, so that a -1 sets every bit it supplies.
unsigned Shl(int v, int n) { return static_cast<unsigned>(v) << n; }
unsigned Sar(int v, int n) { return v >= 0 ? static_cast<unsigned>(v >> n) : ~(static_cast<unsigned>(~v) >> n); }

unsigned char Byte1(int a, int b) { return static_cast<unsigned char>((Shl(a, 2) | Sar(b, 4)) & 255u); }
unsigned char Byte2(int b, int c) { return static_cast<unsigned char>((Shl(b, 4) | Sar(c, 2)) & 255u); }
unsigned char Byte3(int c, int d) { return static_cast<unsigned char>((Shl(c, 6) | static_cast<unsigned>(d)) & 255u); }

}  // namespace

std::size_t Base64EncodeUnterminated(const unsigned char* input, std::size_t length, char* output) {
    std::size_t left = length;
    char* o = output;
    for (; left > 3; left -= 3, input += 3) {
        // The group in one word first: stores through o could otherwise alias the input.
        const std::uint32_t group = (std::uint32_t{input[0]} << 16) | (std::uint32_t{input[1]} << 8) | input[2];
        std::memcpy(o, kPairs.pair[group >> 12], 2);
        std::memcpy(o + 2, kPairs.pair[group & 4095], 2);
        o += 4;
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
    return static_cast<std::size_t>(o - output);
}

int Base64Encode(const unsigned char* input, char* output, int length) {
    if (length < 0) {
        output[0] = '\0';
        return 0;
    }
    std::size_t n = length == 0 ? std::strlen(reinterpret_cast<const char*>(input)) : static_cast<std::size_t>(length);
    std::size_t written = Base64EncodeUnterminated(input, n, output);
    output[written] = '\0';
    return static_cast<int>(written);
}

std::size_t Base64DecodeUnterminated(const char* input, std::size_t m, unsigned char* output) {
    unsigned char* o = output;
    if (m > 0) {
        std::size_t lastStart = (m - 1) / 4 * 4;
        const unsigned char* in = reinterpret_cast<const unsigned char*>(input);
        for (std::size_t g = 0; g < lastStart; g += 4) {
            const std::uint32_t group = kPlaced.placed[0][in[g]] | kPlaced.placed[1][in[g + 1]] |
                                        kPlaced.placed[2][in[g + 2]] | kPlaced.placed[3][in[g + 3]];
            if ((group & kOutside) == 0) {  // four alphabet characters: plain 24 bits
                o[0] = static_cast<unsigned char>(group >> 16);
                o[1] = static_cast<unsigned char>(group >> 8);
                o[2] = static_cast<unsigned char>(group);
            } else {
                int a = Value(input[g]), b = Value(input[g + 1]), c = Value(input[g + 2]), d = Value(input[g + 3]);
                o[0] = Byte1(a, b);
                o[1] = Byte2(b, c);
                o[2] = Byte3(c, d);
            }
            o += 3;
        }
        // The last group holds one to four characters; the missing ones count as NUL.
        char last[4] = {};
        std::memcpy(last, input + lastStart, m - lastStart);
        int a = Value(last[0]), b = Value(last[1]), c = Value(last[2]), d = Value(last[3]);
        *o++ = Byte1(a, b);
        if (last[1] != '=' && last[2] != '=') *o++ = Byte2(b, c);
        if (last[2] != '=' && last[3] != '=') *o++ = Byte3(c, d);
    }
    return static_cast<std::size_t>(o - output);
}

int Base64Decode(const char* input, unsigned char* output) {
    std::size_t written = Base64DecodeUnterminated(input, std::strlen(input), output);
    output[written] = 0;
    return static_cast<int>(written);
}

}  // namespace kesto
