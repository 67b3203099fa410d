// The Base64 codec: the RFC 4648 vectors, round trips, and what the decoder makes of text
// that no encoder wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "photo/base64.h"

namespace kesto {
namespace {

constexpr unsigned char kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;

// Encodes into a buffer of exactly the documented size, followed by guard bytes.
std::string Encode(const std::string& bytes, int length) {
    std::vector<char> out(Base64EncodedBytes(bytes.size()) + kGuardBytes, static_cast<char>(kGuard));
    int n = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.c_str()), out.data(), length);
    EXPECT_EQ(out[static_cast<std::size_t>(n)], '\0');
    for (std::size_t i = Base64EncodedBytes(bytes.size()); i < out.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(out[i]), kGuard) << "overrun at " << i;
    return std::string(out.data(), static_cast<std::size_t>(n));
}

std::string Decode(const std::string& text) {
    std::vector<unsigned char> out(Base64DecodedBytes(text.size()) + kGuardBytes, kGuard);
    int n = Base64Decode(text.c_str(), out.data());
    EXPECT_EQ(out[static_cast<std::size_t>(n)], 0);
    for (std::size_t i = Base64DecodedBytes(text.size()); i < out.size(); ++i)
        EXPECT_EQ(out[i], kGuard) << "overrun at " << i;
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string bytes, text;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        if (!c.bytes.empty()) {
            EXPECT_EQ(Encode(c.bytes, static_cast<int>(c.bytes.size())), c.text);
        }
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, AllSixtyFourCharacters) {
    const std::string bytes("\x00\x10\x83\x10\x51\x87\x20\x92\x8B\x30\xD3\x8F\x41\x14\x93\x51\x55\x97"
                            "\x61\x96\x9B\x71\xD7\x9F\x82\x18\xA3\x92\x59\xA7\xA2\x9A\xAB\xB2\xDB\xAF"
                            "\xC3\x1C\xB3\xD3\x5D\xB7\xE3\x9E\xBB\xF3\xDF\xBF",
                            48);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    EXPECT_EQ(Encode(bytes, 48), alphabet);
    EXPECT_EQ(Decode(alphabet), bytes);
}

TEST(Base64, LengthZeroMeasuresTheString) {
    EXPECT_EQ(Encode("foobar", 0), "Zm9vYmFy");
    EXPECT_EQ(Encode("", 0), "");
    EXPECT_EQ(Encode(std::string("ab\0cd", 5), 0), "YWI=");  // measured up to the NUL
}

TEST(Base64, NegativeLengthGivesTheEmptyText) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>("foo"), out, -1), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
}

TEST(Base64, RoundTripsOfRandomData) {
    std::mt19937 random(20240611u);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 200; ++n) lengths.push_back(n);
    for (std::size_t n : {1023u, 1024u, 1025u, 65535u, 65536u, 65537u}) lengths.push_back(n);
    for (std::size_t n : lengths) {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        if (n > 2) {
            bytes[0] = '\0';  // NUL and 0xFF bytes travel like any other
            bytes[1] = '\xFF';
        }
        std::string text = Encode(bytes, static_cast<int>(n));
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4) << n;
        ASSERT_EQ(text.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        ASSERT_EQ(Decode(text), bytes) << n;
    }
}

TEST(Base64, DecoderTakesEveryTextAsItComes) {
    struct Case {
        std::string text, bytes;
    } cases[] = {
        // unpadded: the short last group is filled up with -1 values
        {"QUJDRA", std::string("ABCD\xFF\xFF", 6)},
        {"QUJDRA==", "ABCD"},
        {"QUJDR", std::string("ABC\xFF\xFF\xFF", 6)},
        {"Zg", std::string("f\xFF\xFF", 3)},
        {"Zm8", std::string("fo\xFF", 3)},
        {"A", std::string("\xFF\xFF\xFF", 3)},
        // a line break or a space takes a position of its own
        {"Zm9v\nYmFy", std::string("foo\xFD\x89\x85\xFF\xFF\xFF", 9)},
        {"Zm9v\r\nYmFy", std::string("foo\xFF\xF6\x26\x17\xFF\xFF", 9)},
        {"Zm9vYmFy\n", std::string("foobar\xFF\xFF\xFF", 9)},
        {"Zm 9v", std::string("f\xFF\xFD\xFF\xFF\xFF", 6)},
        // '=' outside the last group is just another -1
        {"Zg==Zm8=", std::string("f\xFF\xFF" "fo", 5)},
        {"==", std::string("\xFF\xFF", 2)},
        {"=", std::string("\xFF\xFF\xFF", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

// Without a terminator: exactly the result's bytes are written, and the decoder reads exactly
// the characters it is given, a NUL among them as one outside the alphabet.
TEST(Base64, UnterminatedFormsWriteExactlyTheirResult) {
    struct Case {
        std::string input, output;
        bool encode;
    } cases[] = {
        {"foob", "Zm9vYg==", true},
        {std::string("a\0b", 3), "YQBi", true},
        {"", "", true},
        {"Zm9vYmFy", "foobar", false},
        {"Zg==", "f", false},
        {std::string("Zg\0\0", 4), std::string("f\xFF\xFF", 3), false},  // as "Zg": missing counts as NUL
        {std::string("Zm\09v", 5), std::string("f\xFF\xFD\xFF\xFF\xFF", 6), false},  // as "Zm 9v"
    };
    for (const Case& c : cases) {
        std::vector<char> out((c.input.size() + 3) / 4 * 4 + (c.input.size() + 2) / 3 * 4 + kGuardBytes, static_cast<char>(kGuard));
        const unsigned char* in = reinterpret_cast<const unsigned char*>(c.input.data());
        std::size_t n = c.encode ? Base64EncodeUnterminated(in, c.input.size(), out.data())
                                 : Base64DecodeUnterminated(c.input.data(), c.input.size(), reinterpret_cast<unsigned char*>(out.data()));
        EXPECT_EQ(std::string(out.data(), n), c.output) << c.input;
        EXPECT_EQ(static_cast<unsigned char>(out[n]), kGuard) << c.input;
    }
}

}  // namespace
}  // namespace kesto
