// Walking GBK text: trimming and the separator search never split a double-byte character.
#include <gtest/gtest.h>

#include <string>

#include "photo/gbk_text.h"

namespace kesto {
namespace {

// 0x955C and 0x957C are double-byte characters whose trail bytes are '\' and '|'.
const std::string kTrailBackslash = "\x95\x5C";
const std::string kTrailBar = "\x95\x7C";
const std::string kZhang = "\xD5\xC5";

TEST(GbkText, CharacterBytes) {
    EXPECT_EQ(GbkCharBytes(kZhang, 0), 2u);
    EXPECT_EQ(GbkCharBytes(kTrailBackslash, 0), 2u);
    EXPECT_EQ(GbkCharBytes("a" + kZhang, 0), 1u);
    EXPECT_EQ(GbkCharBytes("\xD5 ", 0), 1u);    // a space is no trail byte
    EXPECT_EQ(GbkCharBytes("\xD5\x7F", 0), 1u); // nor is DEL
    EXPECT_EQ(GbkCharBytes("\xD5", 0), 1u);     // lead byte at the end
    EXPECT_EQ(GbkCharBytes("\x80\x41", 0), 1u); // 0x80 leads nothing
    EXPECT_EQ(GbkCharBytes("\xFF\x41", 0), 1u);
}

TEST(GbkText, TrimTrailingWhiteSpace) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"ab \t\n\v\f\r", "ab"},
        {" a b ", " a b"},
        {kZhang + "  ", kZhang},
        {kZhang + " " + kZhang + " ", kZhang + " " + kZhang},
        {kTrailBackslash + "\t", kTrailBackslash},
        {"\xD5 ", "\xD5"},  // the lone lead byte is a character of its own; the space goes
        {"x\xA1\xA1", "x\xA1\xA1"},  // the ideographic space is a double-byte character: kept
    };
    for (const Case& c : cases) EXPECT_EQ(TrimTrailingWhiteSpace(c.in), c.out) << c.in;
}

TEST(GbkText, LastSeparatorIsNeverATrailByte) {
    struct Case {
        std::string text;
        std::size_t at;
    } cases[] = {
        {"C:\\dir\\app.exe", 6},
        {"C:\\dir\\" + kTrailBackslash, 6},
        {"C:\\" + kTrailBackslash + "\\app.exe", 5},
        {"C:\\a" + kTrailBackslash + kTrailBackslash, 2},
        {kTrailBackslash, std::string::npos},
        {"app.exe", std::string::npos},
        {"\\", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FindLastSingleByte(c.text, '\\'), c.at) << c.text;
    EXPECT_EQ(FindLastSingleByte("a" + kTrailBar + "|b", '|'), 3u);
}

}  // namespace
}  // namespace kesto
