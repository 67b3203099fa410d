// The card text block read by card type: the type, each layout's fields at their offsets, the
// warnings, the nationality table and the JSON every caller gets.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cards/card_json.h"
#include "cards/card_text.h"
#include "cards/nationalities.h"
#include "identity/card_record.h"
#include "photo/base64.h"

namespace {

using kesto::cards::CardText;
using kesto::cards::CardType;

// A text block of spaces with the given texts (UTF-16) written at their byte offsets.
using Block = std::array<unsigned char, 256>;
// Later texts overwrite earlier ones, and nothing checks the bounds: an offset plus twice the
// text's length must stay within 256. {248, u"I"} sets byte 248 to 49 hex and byte 249 to zero.
Block MakeBlock(const std::vector<std::pair<std::size_t, std::u16string>>& texts) {
    Block block;
    // A space is the two bytes 20 00, so the loop steps by two and relies on the block's even
    // size.
    for (std::size_t i = 0; i < block.size(); i += 2) block[i] = ' ', block[i + 1] = 0;
    for (const auto& t : texts)
        for (std::size_t i = 0; i < t.second.size(); ++i) {
            block[t.first + 2 * i] = static_cast<unsigned char>(t.second[i] & 0xFF);
            block[t.first + 2 * i + 1] = static_cast<unsigned char>(t.second[i] >> 8);
        }
    return block;
}

// The sample holders, each at the offsets its layout gives.
Block ResidentBlock() {
    // The type character at 248 is left blank, which makes this a resident card. Some texts touch
    // without a separator: the eight-digit birth date at 36 ends at 52, where the address begins,
    // so a field's end has to come from its layout.
    return MakeBlock({{0, u"林晓梅"}, {30, u"2"}, {32, u"01"}, {36, u"19830712"}, {52, u"浙江省杭州市西湖区"},
                      {122, u"330106198307120426"}, {158, u"杭州市公安局西湖分局"}, {188, u"20100315"},
                      {204, u"20300315"}});
}
// The long English name moves the sex to 120. The 15-character number fills bytes 122 to 151, and
// the nationality code follows directly at 152.
Block ForeignPermanent2017Block() {
    return MakeBlock({{0, u"HALVORSEN INGRID MARIA"}, {120, u"2"}, {122, u"NOR318502140270"}, {152, u"NOR"},
                      {158, u"英格丽"}, {188, u"20180601"}, {204, u"20280601"}, {220, u"19850214"}, {236, u"01"},
                      {240, u"3100"}, {248, u"I"}});
}
// Shares the resident offsets up to 204 but has no nation at 32; the permit number and issue count
// lie in the space after the end date.
Block HkMacaoTaiwanBlock() {
    return MakeBlock({{0, u"陈嘉欣"}, {30, u"2"}, {36, u"19920508"}, {52, u"广东省深圳市"}, {122, u"810000199205080027"},
                      {158, u"深圳市公安局"}, {188, u"20190910"}, {204, u"20240910"}, {220, u"H60123456"},
                      {238, u"01"}, {248, u"J"}});
}
// Holds just a name, a number and the type, as no fields are decoded for this type.
Block ForeignPermanent2023Block() {
    return MakeBlock({{0, u"OKAFOR CHIDI"}, {122, u"911560197903210019"}, {248, u"Y"}});
}

// Flattens the fields to pairs in their original order, so one comparison checks names, values and
// order together.
std::vector<std::pair<std::string, std::string>> Fields(const CardText& card) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& f : card.fields) fields.emplace_back(f.name, f.value);
    return fields;
}

// Leaves out the message text, so rewording a message does not break the tests that compare field
// and code.
std::vector<std::pair<std::string, std::string>> Warnings(const CardText& card) {
    std::vector<std::pair<std::string, std::string>> warnings;
    for (const auto& w : card.warnings) warnings.emplace_back(w.field, w.code);
    return warnings;
}

// The result depends on the first 17 characters, so a number of 17 digits works as well as one of
// 18; fewer, or a letter among them, gives 0. For 11010519491231002 the sum with the weights 7, 9,
// 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2 is 167, and 167 mod 11 is 2, which stands for X.
TEST(CardText, CheckCharacterIsMod11_2) {
    const std::pair<const char*, char> cases[] = {
        {"11010519491231002X", 'X'}, {"330106198307120426", '6'}, {"810000199205080027", '7'},
        {"911560197903210019", '9'}, {"44052418800101001", '4'},  {"1101051949123100", 0},
        {"1101051949A231002X", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kesto::cards::CheckCharacter(c.first), c.second) << c.first;
}

// Covers the century rule (2000 is a leap year, 1900 is not), month 13, day 0 and year 0. The text
// must be exactly eight digits: 2023O101 holds a letter O.
TEST(CardText, ExistingDates) {
    const std::pair<const char*, bool> cases[] = {
        {"20000229", true},  {"20240229", true},  {"19000229", false}, {"20230229", false}, {"20230431", false},
        {"20231301", false}, {"20230100", false}, {"00000101", false}, {"99991231", true},  {"2023010", false},
        {"2023O101", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kesto::cards::IsExistingDate(c.first), c.second) << c.first;
}

// A known type character decides first, so J wins over a number starting with 9. With a blank one,
// 18 characters starting with 9 mean the 2023 card, while 17 do not. The check character plays no
// part in the choice: 91156019790321001 calls for 9, yet the case ending in X is still recognised.
TEST(CardText, TypeFromTheCharacterAtOffset248OrTheNumber) {
    // The braces zero the block, so its type character is NUL and not a space; both must read as a
    // resident card.
    Block zeros{};
    const struct {
        const char* what;
        Block block;
        CardType type;
    } cases[] = {
        {"blank type", ResidentBlock(), CardType::Resident},
        {"all zero", zeros, CardType::Resident},
        {"I", MakeBlock({{248, u"I"}}), CardType::ForeignPermanent2017},
        {"J", MakeBlock({{248, u"J"}}), CardType::HkMacaoTaiwan},
        {"Y", MakeBlock({{248, u"Y"}}), CardType::ForeignPermanent2023},
        {"lower-case i", MakeBlock({{248, u"i"}}), CardType::Resident},
        {"a character of another type", MakeBlock({{248, u"X"}}), CardType::Resident},
        {"blank type, 18-digit number starting with 9", MakeBlock({{122, u"911560197903210019"}}),
         CardType::ForeignPermanent2023},
        {"blank type, 9-number with check X", MakeBlock({{122, u"91156019790321001X"}}), CardType::ForeignPermanent2023},
        {"blank type, 17 digits starting with 9", MakeBlock({{122, u"91156019790321001"}}), CardType::Resident},
        {"J type wins over a 9-number", MakeBlock({{122, u"911560197903210019"}, {248, u"J"}}), CardType::HkMacaoTaiwan},
    };
    for (const auto& c : cases) EXPECT_EQ(kesto::cards::CardTypeOf(c.block.data()), c.type) << c.what;
}

// The blocks are padded with spaces and the expected values are not, so trailing spaces are
// trimmed while those inside a name stay. On the 2017 card the one code NOR yields three fields,
// two of them looked up in the nationality table.
TEST(CardText, EachLayoutGivesItsFieldsByName) {
    using F = std::vector<std::pair<std::string, std::string>>;
    const struct {
        Block block;
        CardType type;
        F fields;
    } cases[] = {
        {ResidentBlock(), CardType::Resident,
         F{{"name", "林晓梅"}, {"sex", "2"}, {"nation", "01"}, {"born", "19830712"}, {"address", "浙江省杭州市西湖区"},
           {"id_number", "330106198307120426"}, {"authority", "杭州市公安局西湖分局"}, {"user_life_begin", "20100315"},
           {"user_life_end", "20300315"}}},
        {ForeignPermanent2017Block(), CardType::ForeignPermanent2017,
         F{{"english_name", "HALVORSEN INGRID MARIA"}, {"sex", "2"}, {"card_number", "NOR318502140270"},
           {"nationality_code", "NOR"}, {"nationality", "挪威"}, {"nationality_english", "Norway"},
           {"chinese_name", "英格丽"}, {"user_life_begin", "20180601"}, {"user_life_end", "20280601"},
           {"born", "19850214"}, {"card_version", "01"}, {"authority_code", "3100"}}},
        {HkMacaoTaiwanBlock(), CardType::HkMacaoTaiwan,
         F{{"name", "陈嘉欣"}, {"sex", "2"}, {"born", "19920508"}, {"address", "广东省深圳市"},
           {"id_number", "810000199205080027"}, {"authority", "深圳市公安局"}, {"user_life_begin", "20190910"},
           {"user_life_end", "20240910"}, {"travel_permit_number", "H60123456"}, {"issue_count", "01"}}},
        {ForeignPermanent2023Block(), CardType::ForeignPermanent2023, F{}},
    };
    for (const auto& c : cases) {
        CardText card = kesto::cards::DescribeCardText(c.block.data());
        EXPECT_EQ(card.type, c.type);
        EXPECT_EQ(Fields(card), c.fields) << kesto::cards::CardTypeName(c.type);
        // The samples carry matching check digits and existing dates, so a warning here means a
        // check has become too strict.
        EXPECT_EQ(Warnings(card), (F{})) << kesto::cards::CardTypeName(c.type);
        // The raw text stands in for the fields: it is filled for the 2023 card and empty for the
        // three types that are decoded.
        EXPECT_EQ(card.rawTextBase64.empty(), c.type != CardType::ForeignPermanent2023);
    }
}

// Guards the layout tables against edits that make fields overlap or run out of the block. The
// 2023 type is left out because it yields no fields.
TEST(CardText, LayoutsStayInsideTheBlockAndClearOfTheTypeCharacter) {
    for (CardType type : {CardType::Resident, CardType::ForeignPermanent2017, CardType::HkMacaoTaiwan}) {
        kesto::cards::Layout layout = kesto::cards::LayoutOf(type);
        std::size_t end = 0;
        for (std::size_t i = 0; i < layout.count; ++i) {
            const auto& f = layout.fields[i];
            // The end of the previous field is the lower bound, so gaps are allowed and a field
            // may start right where the last one stopped.
            EXPECT_GE(f.offset, end) << f.name << ": fields in order, without overlap";
            // A unit is two bytes, so an odd length would cut a character in half.
            EXPECT_EQ(f.bytes % 2, 0u) << f.name;
            end = f.offset + f.bytes;
            // The type character takes bytes 248 and 249: a field must end by 248 or start at 250
            // or later. The sample's four-character authority code at 240 ends exactly at 248.
            EXPECT_TRUE(end <= kesto::cards::kCardTypeOffset || f.offset >= kesto::cards::kCardTypeOffset + 2) << f.name;
        }
        // The fields are in order, so the last end is also the highest one.
        EXPECT_LE(end, 256u);
    }
}

// Each block breaks just what its case names. 850000199205080024 has a matching check digit, so
// the prefix is its sole warning; a number of 17 characters gives a length warning and no
// check_digit one besides. 长期 is accepted as an end date, while 20300230 is not. Missing names and
// addresses draw no warning.
TEST(CardText, WhatDoesNotCheckOutIsAWarning) {
    using W = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* what;
        Block block;
        W warnings;
    } cases[] = {
        {"resident, wrong check digit",
         MakeBlock({{30, u"2"}, {32, u"01"}, {36, u"19830712"}, {122, u"330106198307120427"}, {188, u"20100315"},
                    {204, u"20300315"}}),
         W{{"id_number", "check_digit"}}},
        {"resident, a birth date that does not exist and an ID of 17 characters",
         MakeBlock({{30, u"2"}, {32, u"01"}, {36, u"19830230"}, {122, u"33010619830712042"}, {188, u"20100315"}, {204, u"长期"}}),
         W{{"born", "date"}, {"id_number", "length"}}},
        {"resident, an end date that does not exist",
         MakeBlock({{30, u"2"}, {32, u"01"}, {36, u"19830712"}, {122, u"330106198307120426"}, {188, u"20100315"},
                    {204, u"20300230"}}),
         W{{"user_life_end", "date"}}},
        {"resident, a letter inside the number",
         MakeBlock({{30, u"2"}, {32, u"01"}, {36, u"19830712"}, {122, u"3301061983071A0426"}, {188, u"20100315"}, {204, u"20300315"}}),
         W{{"id_number", "check_digit"}}},
        {"residence permit starting 85",
         MakeBlock({{30, u"2"}, {36, u"19920508"}, {122, u"850000199205080024"}, {188, u"20190910"}, {204, u"20240910"}, {248, u"J"}}),
         W{{"id_number", "prefix"}}},
        {"foreign card: short number, unknown and malformed codes",
         MakeBlock({{120, u"2"}, {122, u"NOR31850214027"}, {152, u"XXX"}, {188, u"20180601"}, {204, u"20280601"}, {220, u"19850214"},
                    {248, u"I"}}),
         W{{"card_number", "length"}, {"nationality_code", "nationality"}}},
        {"foreign card: lower-case code",
         MakeBlock({{120, u"2"}, {122, u"NOR318502140270"}, {152, u"nor"}, {188, u"20180601"}, {204, u"20280601"},
                    {220, u"19850214"}, {248, u"I"}}),
         W{{"nationality_code", "nationality"}}},
        {"2023 card, wrong check digit", MakeBlock({{122, u"911560197903210018"}, {248, u"Y"}}),
         W{{"id_number", "check_digit"}}},
        // A field every card fills in that is empty (or only spaces) says so.
        {"resident, no sex, nation or end date",
         MakeBlock({{36, u"19830712"}, {122, u"330106198307120426"}, {188, u"20100315"}}),
         W{{"sex", "empty"}, {"nation", "empty"}, {"user_life_end", "empty"}}},
        {"residence permit, no sex or end date",
         MakeBlock({{36, u"19920508"}, {122, u"810000199205080027"}, {188, u"20190910"}, {248, u"J"}}),
         W{{"sex", "empty"}, {"user_life_end", "empty"}}},
        {"foreign card, no sex or end date",
         MakeBlock({{122, u"NOR318502140270"}, {152, u"NOR"}, {188, u"20180601"}, {220, u"19850214"}, {248, u"I"}}),
         W{{"sex", "empty"}, {"user_life_end", "empty"}}},
        {"resident, a NUL where the nation begins",
         MakeBlock({{30, u"2"}, {32, std::u16string(1, u'\0') + u"1"}, {36, u"19830712"}, {122, u"330106198307120426"},
                    {188, u"20100315"}, {204, u"长期"}}),
         W{{"nation", "empty"}}},
    };
    // The lists are compared in order, so a birth date warning must come before the one for the
    // number.
    for (const auto& c : cases) EXPECT_EQ(Warnings(kesto::cards::DescribeCardText(c.block.data())), c.warnings) << c.what;
}

// The lookup takes the exact three capital letters: chn, CH and CHNA all miss. AAA sorts before
// ABW and ZZZ after ZWE, so misses beyond both ends of the listed codes are tried as well.
TEST(CardText, NationalityTableHoldsCodesWithBothNames) {
    const struct {
        const char* code;
        const char* chinese;
        const char* english;
    } cases[] = {
        {"ABW", "阿鲁巴", "Aruba"},       {"CHN", "中国", "China"},   {"HKG", "中国香港", "Hong Kong, China"},
        {"TWN", "中国台湾", "Taiwan, China"}, {"USA", "美国", "United States"}, {"ZWE", "津巴布韦", "Zimbabwe"},
    };
    for (const auto& c : cases) {
        const kesto::cards::Nationality* n = kesto::cards::FindNationality(c.code);
        // Must be an ASSERT, because the next lines dereference the pointer.
        ASSERT_NE(n, nullptr) << c.code;
        EXPECT_STREQ(n->chinese, c.chinese);
        EXPECT_STREQ(n->english, c.english);
    }
    for (const char* unknown : {"", "AAA", "ZZZ", "chn", "CH", "CHNA"})
        EXPECT_EQ(kesto::cards::FindNationality(unknown), nullptr) << unknown;
}

TEST(CardText, JsonCarriesTypeFieldsRawTextAndWarnings) {
    // The temporary block lives until the end of the full expression, so the pointer stays valid
    // through both calls.
    nlohmann::ordered_json resident = kesto::cards::CardTextJson(kesto::cards::DescribeCardText(ResidentBlock().data()));
    // This needs ordered_json, which keeps insertion order; the plain json type sorts its keys and
    // would put address first.
    EXPECT_EQ(resident.begin().key(), "card_type");
    EXPECT_EQ(resident["card_type"], "resident");
    EXPECT_EQ(resident["id_number"], "330106198307120426");
    // With nothing to report the keys are absent, not present and empty, so callers have to test
    // for them.
    EXPECT_FALSE(resident.contains("warnings"));
    EXPECT_FALSE(resident.contains("raw_text_base64"));

    Block y = ForeignPermanent2023Block();
    // The 18th character's low byte is at 122 + 34 = 156; its high byte is already zero. The
    // number now ends in 8 where 9 fits.
    y[122 + 2 * 17] = '8';  // a wrong check digit
    nlohmann::ordered_json card = kesto::cards::CardTextJson(kesto::cards::DescribeCardText(y.data()));
    EXPECT_EQ(card["card_type"], "foreign_permanent_2023");
    EXPECT_FALSE(card.contains("id_number")) << "the 2023 card's fields are not decoded";
    std::string text = card["raw_text_base64"];
    // The buffer size comes from the text's length and can exceed the decoded size, so the count
    // Base64Decode returns is what tells the real length.
    std::vector<unsigned char> bytes(kesto::Base64DecodedBytes(text.size()));
    int n = kesto::Base64Decode(text.c_str(), bytes.data());
    // Stops the test on a wrong count before std::equal reads 256 bytes from the buffer.
    ASSERT_EQ(n, 256);
    EXPECT_TRUE(std::equal(y.begin(), y.end(), bytes.begin()));
    ASSERT_EQ(card["warnings"].size(), 1u);
    EXPECT_EQ(card["warnings"][0]["field"], "id_number");
    EXPECT_EQ(card["warnings"][0]["code"], "check_digit");
    // The message names the computed character, so the raw text and the warning together show both
    // the number read and the digit expected.
    EXPECT_NE(card["warnings"][0]["message"].get<std::string>().find("should be 9"), std::string::npos);
}

// Text ends at its first NUL, as the record's conversion ends it, so that the card text and
// the record (and what was stored from it) give the same name.
TEST(CardText, TextEndsAtItsFirstNul) {
    // The cut at the NUL comes before trimming: the second name loses its x and then the space in
    // front of it. A leading NUL gives an empty name, and a space between characters stays.
    const struct {
        std::u16string name;
        const char* read;
    } cases[] = {
        {std::u16string(u"林") + u'\0' + u"晓梅", "林"},
        {std::u16string(u"林晓梅 ") + u'\0' + u"x", "林晓梅"},
        {std::u16string(1, u'\0') + u"林晓梅", ""},
        {std::u16string(u"林 晓梅"), "林 晓梅"},
        {std::u16string(u"LIN") + u'\0' + u"XIAOMEI", "LIN"},
    };
    for (const auto& c : cases) {
        Block block = ResidentBlock();
        Block named = MakeBlock({{0, c.name}});
        // Replaces just the 30 name bytes, so the rest remains a valid resident card.
        std::copy(named.begin(), named.begin() + 30, block.begin());
        // The field is present even when its text is empty, which is why Find can be dereferenced
        // in every case. The text is copied before the temporary card goes away at the end of the
        // statement.
        std::string read = *kesto::cards::DescribeCardText(block.data()).Find("name");
        EXPECT_EQ(read, c.read);
        // The record's own conversion, for a name in any code page's letters.
        if (read.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) {
            // Two bytes more than the conversion may write, all zero, so the record text is
            // terminated even if all 30 are filled. An empty name reaches this branch too, since
            // it holds no character outside the set.
            char record[32] = {};
            kesto::WideToAnsi(block.data(), record, 30);
            EXPECT_EQ(std::string(record), read);
        }
    }
}

TEST(CardText, UnusualUnitsBecomeValidUtf8) {
    // A lone surrogate is no UCS-2 character; zeros pad like spaces; control characters stay.
    Block block = MakeBlock({{0, std::u16string(u"A") + char16_t(0xD800) + u"B\u0001"}, {8, std::u16string(11, u'\0')}});
    CardText card = kesto::cards::DescribeCardText(block.data());
    // EF BF BD is U+FFFD in UTF-8, put in place of the lone surrogate. The four units take bytes 0
    // to 7, and the eleven zeros from 8 fill the name field to byte 30.
    EXPECT_EQ(*card.Find("name"), "A\xEF\xBF\xBD" "B\x01");
    // dump throws on invalid UTF-8, so a surrogate copied through as bytes would be caught here.
    EXPECT_NO_THROW(kesto::cards::CardTextJson(card).dump());
}

}  // namespace
