// UCS-2 card text into the record's ANSI bytes: one field at a time and the nine-field step.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "identity/card_record.h"
#include "platform/platform.h"
#include "reader/library_state.h"
#include "support/gbk_text.h"

using kesto_test::Gbk;
using kesto_test::Ucs2;

namespace {

// Packs each value as two bytes, low byte first, so 0x0E01 becomes 01 0E. It lets a case hold
// units that no valid UTF-8 literal can give, such as the lone surrogate 0xD800.
std::string Units(std::initializer_list<unsigned int> units) {
    std::string out;
    for (unsigned int u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// One conversion: n is the room in the output in bytes, and it also bounds the input to n/2 units.
// With n = 16 and twenty A's, eight are converted and a terminator follows as the ninth byte.
struct ConversionCase {
    const char* what;
    std::string source;  // UCS-2LE bytes; a terminator is appended
    int n;
    // The length is spelled out because the text can hold a NUL: std::string("1", 2) takes in the
    // literal's own terminator. Where the characters fill n exactly, as 15 two-byte ones do with n
    // = 30, no terminator is expected.
    std::string written;  // the bytes written, terminator included where it fits
};

TEST(WideToAnsi, WritesAtMostNBytesAndNothingBeyond) {
    const ConversionCase cases[] = {
        {"two-byte name", Ucs2("张三"), 30, std::string("\xD5\xC5\xC8\xFD", 4) + '\0'},
        {"15 two-byte characters fill all 30 bytes", Ucs2(Repeat("张", 15)), 30, Repeat("\xD5\xC5", 15)},
        {"35 two-byte characters fill all 70 bytes", Ucs2(Repeat("路", 35)), 70, Gbk(Repeat("路", 35))},
        {"one digit", Ucs2("1"), 2, std::string("1", 2)},
        {"padding is kept", Ucs2("01"), 4, std::string("01", 3)},
        {"name with trailing spaces", Ucs2("王五   "), 30, Gbk("王五   ") + '\0'},
        {"middle dot of a transcribed name", Ucs2("阿卜杜·热合曼"), 30, Gbk("阿卜杜·热合曼") + '\0'},
        {"a character GBK lacks becomes ?", Units({0x0E01, 0x0041}), 4, std::string("?A", 3)},
        {"a lone surrogate becomes ?", Units({0xD800, 0x0031}), 4, std::string("?1", 3)},
        {"an empty text is its terminator", std::string(), 16, std::string(1, '\0')},
        {"no terminator within n/2 units", Repeat(Units({'A'}), 20), 16, std::string("AAAAAAAA", 9)},
        {"nothing for n = 0", Ucs2("1"), 0, std::string()},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string source = c.source + std::string(2, '\0');
        // Eight guard bytes follow the n usable ones, so a write past n lands in memory the test
        // owns and changes a 'U'. With n = 0 the whole buffer is guard.
        std::vector<char> out(static_cast<std::size_t>(c.n) + 8, 'U');
        kesto::WideToAnsi(reinterpret_cast<const unsigned char*>(source.data()), out.data(), c.n);
        EXPECT_EQ(std::string(out.data(), c.written.size()), c.written);
        // The check starts at the end of the expected bytes and not at n, so the unused rest of
        // the output must stay untouched too: the converter does not pad with zeros.
        for (std::size_t i = c.written.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 'U') << "byte " << i;
    }
}

// The platform conversion gives the same bytes on every platform, the mappings of code page
// 936 that iconv lacks included.
TEST(PlatformWideToAnsi, CodePage936BytesAlike) {
    // Expected lengths count the final NUL where one is written. In the n = 5 case two characters
    // take four bytes, the third does not fit, and the fifth byte must stay 'U', so stopping for
    // lack of room adds no terminator. Literals such as "\xAA\xA1" "A" are split because the hex
    // escape would otherwise take in the A.
    const struct {
        const char* what;
        std::vector<std::uint16_t> source;
        int n;
        std::string written;
    } cases[] = {
        {"euro sign", {0x20AC}, 4, std::string("\x80", 2)},
        {"first private-use unit: user-defined area", {0xE000, 0x41}, 4, std::string("\xAA\xA1" "A", 4)},
        {"user-defined area A140-A7A0", {0xE4C6, 0xE765}, 8, std::string("\xA1\x40\xA7\xA0", 5)},
        {"GBK code without a character", {0xE864, 0xE815}, 8, std::string("\xFE\xA0\xFE\x50", 5)},
        {"U+F8F5 is the single byte FF", {0xF8F5, 0x31}, 4, std::string("\xFF" "1", 3)},
        {"private use past the mapped ones", {0xE865, 0xF8FF}, 4, std::string("??", 3)},
        {"no best fit: a look-alike is not used", {0x00C0, 0x00B2, 0x00AA}, 8, std::string("???", 4)},
        {"a surrogate pair is two units", {0xD840, 0xDC00}, 8, std::string("??", 3)},
        {"a double-byte character is never split", {0x5F20, 0x5F20, 0x5F20}, 5, "\xD5\xC5\xD5\xC5"},
        {"nothing when the first character does not fit", {0x5F20}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint16_t> source = c.source;
        source.push_back(0);
        std::vector<char> out(static_cast<std::size_t>(c.n) + 8, 'U');
        kesto::platform::WideToAnsi(source.data(), out.data(), c.n);
        EXPECT_EQ(std::string(out.data(), c.written.size()), c.written);
        for (std::size_t i = c.written.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 'U') << "byte " << i;
    }
}

// The offset is in bytes, and no terminator is written: the zeroed record supplies it. Nothing
// checks the bounds, so offset plus text must stay inside WideRecord.
void PutWide(int offset, const std::string& ucs2) {
    std::memcpy(kesto::g_state.WideRecord + offset, ucs2.data(), ucs2.size());
}

// Compares the whole slot, padding included, so stale bytes after a short text fail. The text must
// not be longer than N, or the unsigned subtraction wraps round.
template <std::size_t N>
void ExpectSlot(const char (&slot)[N], const std::string& text) {
    std::string expected = text + std::string(N - text.size(), '\0');
    EXPECT_EQ(std::string(slot, N), expected);
}

TEST(ConvertWideRecord, NineFieldsIntoTheirSlotsAndReservedStaysZero) {
    // g_state is shared by the tests of the process, so both buffers are cleared first; the gaps
    // between the fields then serve as their terminators. The 15-character name takes bytes 0 to
    // 29, and 30 and 31 stay zero before the sex at 32.
    std::memset(kesto::g_state.WideRecord, 0, sizeof kesto::g_state.WideRecord);
    std::memset(&kesto::g_state.Staging, 0, sizeof kesto::g_state.Staging);
    PutWide(0, Ucs2(Repeat("欧", 15)));
    PutWide(32, Ucs2("2"));
    PutWide(36, Ucs2("03"));
    PutWide(42, Ucs2("19991231"));
    PutWide(60, Ucs2(Repeat("街", 35)));
    PutWide(132, Ucs2("64010219991231002X"));
    // Eleven characters and four spaces make 15 units. The spaces must reach the record, as this
    // conversion does not trim.
    PutWide(170, Ucs2("银川市公安局兴庆区分局    "));
    PutWide(202, Ucs2("20200101"));
    PutWide(220, Ucs2("长期    "));
    PutWide(238, Ucs2(Repeat("留", 18)));  // the card's Reserved text: never converted

    kesto::ConvertWideRecord();

    const IdentityRecord& r = kesto::g_state.Staging;
    ExpectSlot(r.Name, Gbk(Repeat("欧", 15)));
    ExpectSlot(r.Sex, "2");
    ExpectSlot(r.Nation, "03");
    ExpectSlot(r.Born, "19991231");
    ExpectSlot(r.Address, Gbk(Repeat("街", 35)));
    ExpectSlot(r.IdNumber, "64010219991231002X");
    ExpectSlot(r.Authority, Gbk("银川市公安局兴庆区分局    "));
    ExpectSlot(r.UserLifeBegin, "20200101");
    ExpectSlot(r.UserLifeEnd, Gbk("长期    "));
    ExpectSlot(r.Reserved, "");
    ExpectSlot(r.PhotoFileName, "");
}

}  // namespace
