// The read's card steps against the reader simulator: zero-fill, ReadCardMessage,
// ConvertWideRecord and ApplyFieldFormats, with the record's GBK bytes compared exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "abi/sdtapi.h"
#include "identity/card_record.h"
#include "identity/field_formats.h"
#include "reader/library_state.h"
#include "sim_control.h"
#include "support/gbk_text.h"

using kesto_test::Gbk;
using kesto_test::Ucs2;

namespace {

constexpr int kPort = 1001;

// The ten text fields of a card in UTF-8, declared in the order in which Block writes them. The
// tests fill it by position, so moving a member would put texts into other fields without a
// compile error.
struct CardText {
    std::string name, sex, nation, born, address, idNumber, authority, begin, end, reserved;
};

// A field in UCS-2LE, padded with spaces to its width as the card pads it.
std::string Field(const std::string& utf8, int characters) {
    // Each added space is given with its length, because its second byte is zero and would end a
    // plain C string. For example, 张三 in a field of 15 is 4 bytes, and 13 spaces bring it to 30.
    std::string units = Ucs2(utf8);
    while (units.size() < static_cast<std::size_t>(characters) * 2) units += std::string(" \0", 2);
    // Text longer than the field is not cut, so this check is what catches it; it would shift all
    // the fields that follow in the block.
    EXPECT_EQ(units.size(), static_cast<std::size_t>(characters) * 2) << utf8;
    return units;
}

std::string Block(const CardText& c) {
    // The order and widths are the layout of the card's text area, with no terminators between
    // fields: 15+1+2+8+35+18+15+8+8+18 = 128 characters, or 256 bytes.
    std::string block = Field(c.name, 15) + Field(c.sex, 1) + Field(c.nation, 2) + Field(c.born, 8) +
                        Field(c.address, 35) + Field(c.idNumber, 18) + Field(c.authority, 15) +
                        Field(c.begin, 8) + Field(c.end, 8) + Field(c.reserved, 18);
    EXPECT_EQ(block.size(), 256u);
    return block;
}

// The padded field as the record holds it: GBK, the padding kept, zeros to the slot's end.
std::string Padded(const std::string& utf8, int characters) {
    std::string text = utf8;
    int length = 0;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). 林晓梅 is 9
    // bytes but 3 characters, so a field of 15 gets 12 spaces and comes to 6 + 12 = 18 bytes in
    // GBK.
    for (unsigned char ch : utf8) length += (ch & 0xC0) != 0x80;
    for (; length < characters; ++length) text += ' ';
    return Gbk(text);
}

// Compares the whole slot, not just the text up to its first zero, so bytes left behind the text
// by an earlier read or an overlong conversion fail too.
template <std::size_t N>
void ExpectSlot(const char (&slot)[N], const std::string& text, const char* name) {
    // Must come before the subtraction below: N - text.size() is unsigned and would wrap to a huge
    // count if the text were longer than the slot.
    ASSERT_LE(text.size(), N) << name;
    EXPECT_EQ(std::string(slot, N), text + std::string(N - text.size(), '\0')) << name;
}

// The options outlive a test, so they are set back both before and after each one. With all of
// them at 0 the tests expect the card's own codes and dates, such as 2 and 19830712.
void ResetOptions() {
    Kesto_SetSexType(0);
    Kesto_SetNationType(0);
    Kesto_SetBornType(0);
    Kesto_SetUserLifeBType(0);
    Kesto_SetUserLifeEType(0, 0);
}

class CardReadSteps : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        ResetOptions();
        kesto::g_state.FingerprintMode = 0;
        // A fatal failure here makes GoogleTest skip the test body, so no test reads from a port
        // that did not open.
        ASSERT_EQ(SDT_OpenPort(kPort), kesto::kReaderOk);
    }
    void TearDown() override {
        SDT_ClosePort(kPort);
        Sim_Reset();
        ResetOptions();
        kesto::g_state.FingerprintMode = 0;
    }

    static void ServeText(const std::string& area) {
        // The size is passed along because UCS-2 text is full of zero bytes: the digit 1 is 31 00.
        Sim_SetRawTextArea(reinterpret_cast<const unsigned char*>(area.data()), static_cast<int>(area.size()));
    }

    // The read's steps up to the photo, as the read export runs them.
    static int ReadSteps() {
        // The order matters: the buffers are cleared first so that nothing of the previous read
        // remains, the conversion needs the wide text that ReadCardMessage stores, and the formats
        // work on the converted record.
        kesto::ClearReadBuffers();
        int status = kesto::ReadCardMessage(kPort, 0);
        // A failed read ends here, before the conversion, and hands the reader's status to the
        // test.
        if (status != 0) return status;
        kesto::ConvertWideRecord();
        kesto::ApplyFieldFormats();
        return 0;
    }

    // What the simulated reader hands out for the photo and fingerprint areas just now.
    static void ReaderData(std::vector<unsigned char>* photo, std::vector<unsigned char>* fingerprint) {
        // Asks the reader directly, past the library, to get the bytes the library's buffers are
        // compared with. The reported lengths are not passed on; the tests work out for themselves
        // how much should have been copied.
        std::vector<unsigned char> text(kesto::kReaderTextAreaBytes);
        photo->assign(kesto::kReaderDataAreaBytes, 0);
        fingerprint->assign(kesto::kReaderDataAreaBytes, 0);
        unsigned int textLength = 0, photoLength = 0, fingerprintLength = 0;
        ASSERT_EQ(SDT_ReadBaseFPMsg(kPort, text.data(), &textLength, photo->data(), &photoLength,
                                    fingerprint->data(), &fingerprintLength, 0),
                  kesto::kReaderOk);
    }
};

// The sample card that the simulator serves after a reset (sim/sample-card/card.txt).
TEST_F(CardReadSteps, SampleCardArrivesAsGbkInEveryField) {
    ASSERT_EQ(ReadSteps(), 0);
    // A reference into the shared state, so after the second ReadSteps below the same name shows
    // the new record.
    const IdentityRecord& r = kesto::g_state.Staging;
    ExpectSlot(r.Name, Padded("林晓梅", 15), "Name");
    ExpectSlot(r.Sex, "2", "Sex");
    ExpectSlot(r.Nation, "01", "Nation");
    ExpectSlot(r.Born, "19830712", "Born");
    ExpectSlot(r.Address, Padded("浙江省杭州市西湖区梧桐路88号翠苑小区3幢2单元501室", 35), "Address");
    ExpectSlot(r.IdNumber, "330106198307120426", "IdNumber");
    ExpectSlot(r.Authority, Padded("杭州市公安局西湖分局", 15), "Authority");
    ExpectSlot(r.UserLifeBegin, "20100315", "UserLifeBegin");
    ExpectSlot(r.UserLifeEnd, "20300315", "UserLifeEnd");
    ExpectSlot(r.Reserved, "", "Reserved");
    // Still empty because ReadSteps stops before the photo is written.
    ExpectSlot(r.PhotoFileName, "", "PhotoFileName");
    // Two bytes per character, written without Gbk, so a mistake in that helper cannot hide the
    // same mistake in the conversion.
    EXPECT_EQ(std::string(r.Name, 6), "\xC1\xD6\xCF\xFE\xC3\xB7");  // 林晓梅, spelt out once by hand

    Kesto_SetSexType(1);
    Kesto_SetNationType(2);
    Kesto_SetBornType(1);
    Kesto_SetUserLifeBType(4);
    // The end date here is a real date, so it is only restyled, 20300315 to 2030-03-15. What the
    // second argument does for an end that is no date shows in
    // ShortFieldsKeepThePaddingAndOptionsApply.
    Kesto_SetUserLifeEType(3, 1);
    // The options take effect when the formats are applied, so the card has to be read again.
    ASSERT_EQ(ReadSteps(), 0);
    ExpectSlot(r.Name, Padded("林晓梅", 15), "Name");
    ExpectSlot(r.Sex, Gbk("女"), "Sex");
    ExpectSlot(r.Nation, Gbk("汉族"), "Nation");
    ExpectSlot(r.Born, Gbk("1983年07月12日"), "Born");
    ExpectSlot(r.UserLifeBegin, "2010/03/15", "UserLifeBegin");
    ExpectSlot(r.UserLifeEnd, "2030-03-15", "UserLifeEnd");
    ExpectSlot(r.Reserved, "", "Reserved");
}

// The reserved text is deliberately not empty: a zero Reserved slot then shows that the text was
// dropped, not that the card had none.
const CardText kLongCard = {
    "欧阳娜娜张三李四王五赵六孙七周",  // 15 characters, 30 bytes: no room for a terminator
    "2", "01", "19800102",
    "新疆维吾尔自治区乌鲁木齐市天山区解放南路一百二十三号院四栋五单元六零一",  // 35 characters
    "65010219800102002X", "乌鲁木齐市公安局天山区分局", "20100315", "长期", "保留区域的文字不该出现"};

int Characters(const std::string& utf8) { return static_cast<int>(Ucs2(utf8).size() / 2); }

TEST_F(CardReadSteps, LongFieldsFillTheirSlotsAndReservedStaysZero) {
    const CardText& card = kLongCard;
    // Guards the test data: if an edit shortened these texts, the slots would no longer be filled
    // to the last character and the test would lose its point.
    ASSERT_EQ(Characters(card.name), 15);
    ASSERT_EQ(Characters(card.address), 35);
    ServeText(Block(card));
    ASSERT_EQ(ReadSteps(), 0);
    const IdentityRecord& r = kesto::g_state.Staging;
    ExpectSlot(r.Name, Gbk(card.name), "Name");
    // 15 characters of two bytes fill the 30 bytes of text, and the two spare bytes of the 32-byte
    // slot end the string. The address works alike, with 70 bytes in 72.
    EXPECT_EQ(std::strlen(r.Name), 30u);
    ExpectSlot(r.Sex, "2", "Sex");
    ExpectSlot(r.Nation, "01", "Nation");
    ExpectSlot(r.Born, "19800102", "Born");
    ExpectSlot(r.Address, Gbk(card.address), "Address");
    EXPECT_EQ(std::strlen(r.Address), 70u);
    ExpectSlot(r.IdNumber, "65010219800102002X", "IdNumber");
    ExpectSlot(r.Authority, Padded(card.authority, 15), "Authority");
    ExpectSlot(r.UserLifeBegin, "20100315", "UserLifeBegin");
    // With the end option at 0 the text stays as the card has it: 2 characters and 6 spaces, 4 + 6
    // = 10 bytes in GBK.
    ExpectSlot(r.UserLifeEnd, Padded("长期", 8), "UserLifeEnd");
    ExpectSlot(r.Reserved, "", "Reserved");
    ExpectSlot(r.PhotoFileName, "", "PhotoFileName");
}

TEST_F(CardReadSteps, ShortFieldsKeepThePaddingAndOptionsApply) {
    CardText card = {"张三", "1", "46", "19800102", "北京市东城区", "110101198001020017", "北京市公安局东城分局",
                     "20100315", "长期", ""};
    ServeText(Block(card));
    ASSERT_EQ(ReadSteps(), 0);
    const IdentityRecord& r = kesto::g_state.Staging;
    ExpectSlot(r.Name, Padded("张三", 15), "Name");
    ExpectSlot(r.Address, Padded("北京市东城区", 35), "Address");
    ExpectSlot(r.Sex, "1", "Sex");
    ExpectSlot(r.Nation, "46", "Nation");

    Kesto_SetSexType(1);
    Kesto_SetNationType(2);
    Kesto_SetBornType(1);
    // Begin and end get different styles, hyphens and dots, so an end date derived from the
    // already styled begin date would show.
    Kesto_SetUserLifeBType(3);
    Kesto_SetUserLifeEType(2, 1);
    ASSERT_EQ(ReadSteps(), 0);
    ExpectSlot(r.Name, Padded("张三", 15), "Name");
    ExpectSlot(r.Sex, Gbk("男"), "Sex");
    ExpectSlot(r.Nation, Gbk("德昂族"), "Nation");
    ExpectSlot(r.Born, Gbk("1980年01月02日"), "Born");
    ExpectSlot(r.UserLifeBegin, "2010-03-15", "UserLifeBegin");
    // The padded card text "长期" is not a date: fifty years on from the unstyled begin date.
    ExpectSlot(r.UserLifeEnd, "2060.03.15", "UserLifeEnd");
}

TEST_F(CardReadSteps, ReaderStatusZeroIsSuccessAndFailuresComeBackUntouched) {
    // The fill pattern is neither zero nor left by a read, so cleared and untouched bytes can be
    // told apart.
    std::memset(kesto::g_state.WideRecord, 0x5A, sizeof kesto::g_state.WideRecord);
    Sim_ForceStatus("SDT_ReadBaseMsg", -1, 0);
    EXPECT_EQ(kesto::ReadCardMessage(kPort, 0), 0);
    // Success clears the field slots and the PhotoBuffer's first 271 bytes.
    for (int i = 0; i < 547; ++i) ASSERT_EQ(kesto::g_state.WideRecord[i], 0) << i;

    // Positive and negative values, since any status but zero must come back as it is, not mapped
    // to a code of the library.
    const int failures[] = {0x80, 0x91, 0x9F, 0x41, -1};
    for (int status : failures) {
        std::memset(kesto::g_state.WideRecord, 0x5A, sizeof kesto::g_state.WideRecord);
        std::memset(kesto::g_state.FingerprintBuffer, 0x5A, sizeof kesto::g_state.FingerprintBuffer);
        // Both reader calls are forced because FingerprintMode decides which of them
        // ReadCardMessage makes.
        Sim_ForceStatus("SDT_ReadBaseMsg", -1, status);
        Sim_ForceStatus("SDT_ReadBaseFPMsg", -1, status);
        // The buffers are not refilled between the two modes, so the second pass also checks them
        // against the fill from before the first.
        for (int mode = 0; mode <= 1; ++mode) {
            kesto::g_state.FingerprintMode = mode;
            EXPECT_EQ(kesto::ReadCardMessage(kPort, 0), status);
            for (unsigned char b : kesto::g_state.WideRecord) ASSERT_EQ(b, 0x5A);
            for (unsigned char b : kesto::g_state.FingerprintBuffer) ASSERT_EQ(b, 0x5A);
        }
    }
}

TEST_F(CardReadSteps, PhotoLengthsAreBoundedByThePhotoBuffer) {
    // Covers no data, a part, the exact limit of 1024, one byte over it, and the largest int,
    // which would overrun the buffer if the reported length were used unbounded.
    const int lengths[] = {0, 100, 1024, 1025, 5000, 0x7FFFFFFF};
    for (int length : lengths) {
        SCOPED_TRACE(length);
        Sim_ForceLength("photo", length);
        std::vector<unsigned char> photo, fingerprint;
        ReaderData(&photo, &fingerprint);
        std::memset(kesto::g_state.FingerprintBuffer, 0xA5, sizeof kesto::g_state.FingerprintBuffer);
        ASSERT_EQ(ReadSteps(), 0);
        const unsigned char* buffer = kesto::g_state.PhotoBuffer();
        // A length of 100 gives 100 photo bytes and zeros after them; 5000 gives 1024.
        std::size_t copied = length < 1024 ? static_cast<std::size_t>(length) : 1024;
        EXPECT_EQ(0, std::memcmp(buffer, photo.data(), copied));
        for (std::size_t i = copied; i < kesto::kPhotoBufferBytes; ++i) ASSERT_EQ(buffer[i], 0) << i;
        // A plain read leaves the fingerprint data alone, and nothing spilled past the photo.
        for (unsigned char b : kesto::g_state.FingerprintBuffer) ASSERT_EQ(b, 0xA5);
    }
}

TEST_F(CardReadSteps, FingerprintLengthsAreBoundedAndOnlyFingerprintReadsTouchTheBuffer) {
    kesto::g_state.FingerprintMode = 1;
    const int lengths[] = {1025, 4096, 0x7FFFFFFF, 512, 1024};
    for (int length : lengths) {
        SCOPED_TRACE(length);
        Sim_ForceLength("fingerprint", length);
        std::vector<unsigned char> photo, fingerprint;
        ReaderData(&photo, &fingerprint);
        std::memset(&kesto::g_state.Staging, 0xA5, sizeof kesto::g_state.Staging);
        std::memset(kesto::g_state.FingerprintBuffer, 0x5A, sizeof kesto::g_state.FingerprintBuffer);
        // Calls ReadCardMessage alone: the other steps of ReadSteps write the staging record and
        // would destroy the pattern that reveals a spill.
        ASSERT_EQ(kesto::ReadCardMessage(kPort, 0), 0);
        std::size_t copied = length < 1024 ? static_cast<std::size_t>(length) : 1024;
        EXPECT_EQ(0, std::memcmp(kesto::g_state.FingerprintBuffer, fingerprint.data(), copied));
        // For a length of 512, bytes 512 to 1023 must be zero although they were filled with 0x5A,
        // so a short read leaves no remains of older data.
        for (std::size_t i = copied; i < 1024; ++i) ASSERT_EQ(kesto::g_state.FingerprintBuffer[i], 0) << i;
        // The staging record lies right after the fingerprint buffer: nothing spilled into it.
        const unsigned char* staging = reinterpret_cast<const unsigned char*>(&kesto::g_state.Staging);
        for (std::size_t i = 0; i < sizeof(IdentityRecord); ++i) ASSERT_EQ(staging[i], 0xA5) << i;
    }

    // No fingerprint data: the buffer is cleared. A plain read afterwards leaves it as it is.
    Sim_ForceLength("fingerprint", 0);
    std::memset(kesto::g_state.FingerprintBuffer, 0x5A, sizeof kesto::g_state.FingerprintBuffer);
    ASSERT_EQ(ReadSteps(), 0);
    for (unsigned char b : kesto::g_state.FingerprintBuffer) ASSERT_EQ(b, 0);
    Sim_ForceLength("fingerprint", -1);
    ASSERT_EQ(ReadSteps(), 0);
    // A copy, because the buffer itself is what the next read might change. That read runs all of
    // ReadSteps, so clearing the read buffers must spare the fingerprint as well.
    std::vector<unsigned char> kept(kesto::g_state.FingerprintBuffer, kesto::g_state.FingerprintBuffer + 1024);
    kesto::g_state.FingerprintMode = 0;
    ASSERT_EQ(ReadSteps(), 0);
    EXPECT_EQ(0, std::memcmp(kept.data(), kesto::g_state.FingerprintBuffer, kept.size()));
}

TEST_F(CardReadSteps, GarbageTextConvertsWithinEverySlot) {
    std::vector<std::string> areas;
    areas.push_back(std::string(512, '\xFF'));
    std::string surrogates;
    // Alternates the units D800 and DC00 in little-endian order. Fields of odd width split the
    // pairs: Name takes units 0 to 14 and ends on a high half, and Sex begins with the low half.
    for (int i = 0; i < 256; ++i) surrogates += std::string(i % 2 ? "\x00\xDC" : "\x00\xD8", 2);
    areas.push_back(surrogates);
    unsigned int seed = 12345;
    for (int round = 0; round < 64; ++round) {
        std::string noise;
        for (int i = 0; i < 512; ++i) {
            // A fixed seed and unsigned arithmetic, which wraps by definition, give the same noise
            // on each run, so a failure can be repeated. The byte comes from bits 16 to 23 because
            // the low bits of such a generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            noise.push_back(static_cast<char>(seed >> 16));
        }
        areas.push_back(noise);
    }

    // Formatting is switched on for each option so that it too has to cope with codes and dates
    // that make no sense.
    Kesto_SetSexType(1);
    Kesto_SetNationType(2);
    Kesto_SetBornType(1);
    Kesto_SetUserLifeBType(1);
    Kesto_SetUserLifeEType(1, 1);
    for (const std::string& area : areas) {
        ServeText(area);
        // Unreadable text is no failure: the steps still report 0, and only the bounds of the
        // slots are checked.
        ASSERT_EQ(ReadSteps(), 0);
        const IdentityRecord& r = kesto::g_state.Staging;
        // Each text is terminated inside its conversion's N bytes or right after them.
        const struct {
            // Here n is two GBK bytes per character, such as 15 * 2 = 30 for Name, and the bytes
            // from n to the slot's size must stay zero to end the string.
            const char* slot;
            std::size_t size, n;
        } slots[] = {{r.Name, 32, 30}, {r.Address, 72, 70}, {r.IdNumber, 38, 36}, {r.Authority, 32, 30}};
        for (const auto& s : slots) {
            for (std::size_t i = s.n; i < s.size; ++i) ASSERT_EQ(s.slot[i], 0) << i;
        }
        ExpectSlot(r.Reserved, "", "Reserved");
        ExpectSlot(r.PhotoFileName, "", "PhotoFileName");
        // Ends of the wide slots, each its characters times two plus a two-byte terminator: Name
        // 30 + 2 = 32, Sex 2 + 2 more = 36, Nation 4 + 2 more = 42. A zero unit before each end
        // keeps one field from running into the next.
        for (int end : {32, 36, 42, 60, 132, 170, 202, 220, 238}) {
            ASSERT_EQ(kesto::g_state.WideRecord[end - 2], 0) << end;
            ASSERT_EQ(kesto::g_state.WideRecord[end - 1], 0) << end;
        }
        // The reserved slot, 18 * 2 + 2 = 38 bytes, is zero throughout, so the reserved text is
        // dropped before the conversion and not by it.
        for (int i = 238; i < 276; ++i) ASSERT_EQ(kesto::g_state.WideRecord[i], 0) << i;
    }
}

}  // namespace
