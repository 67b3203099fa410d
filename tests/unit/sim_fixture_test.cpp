// The reader simulator's card fixture: what it refuses, and the card text block it builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/sdtapi.h"
#include "cards/card_text.h"
#include "sim_control.h"
#include "support/test_paths.h"

namespace {

using kesto_test::ScratchDirectory;

// A complete fixture, one entry a line; the refusal cases below change single lines of it.
const std::vector<std::string> kBaseCard = {
    "name = 张三",                            // line 1
    "sex = 1",                                // 2
    "nation = 01",                            // 3
    "born = 19900101",                        // 4
    "address = 北京市东城区景山前街4号",      // 5
    "id_number = 110101199001010012",         // 6
    "authority = 北京市公安局东城分局",       // 7
    "valid_from = 20100315",                  // 8
    "valid_to = 长期",                        // 9
    "photo = portrait.ppm",                   // 10
    "# a comment line, then an empty one",    // 11
    "",                                       // 12
    "ports = 1001, 2",                        // 13
};

// Ends every line with a newline, the last included, so the entry at index i is line i + 1 of the
// file and an appended entry follows on a line of its own.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The served card's 512-byte text area and the text length the reader reports.
std::vector<unsigned char> ReadTextArea(unsigned int* textLength = nullptr) {
    // Filled with 0xEE so that bytes the reader leaves unwritten are not mistaken for the zeros a
    // test expects after the text.
    std::vector<unsigned char> text(512, 0xEE), photo(1024);
    unsigned int tl = 0, pl = 0;
    // Port 1001 is listed by the fixtures the tests in this file write. EXPECT is used because
    // ASSERT macros return without a value and so cannot stand in a function that returns one.
    EXPECT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 1), 0x90);
    if (textLength != nullptr) *textLength = tl;
    return text;
}

// UCS-2LE bytes of text padded with spaces to chars characters.
std::vector<unsigned char> Ucs2Padded(const std::u16string& text, std::size_t chars) {
    // Writes the low byte first: 'A' gives 41 00 and a padding space 20 00. Text longer than chars
    // is cut off, not reported.
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < chars; ++i) {
        char16_t c = i < text.size() ? text[i] : u' ';
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
}

// Has no bounds check of its own: at + n must not exceed the size of bytes. Both are counted in
// bytes, so a field of 15 characters needs n = 30.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t n) {
    return std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
}

class SimFixture : public ::testing::Test {
protected:
    // The portrait is copied beside the fixtures because they name it without a folder. Without
    // the copy, loading the base card would fail on its photo line.
    void SetUp() override {
        Sim_Reset();
        kesto_test::WriteFile(dir_.File("portrait.ppm"),
                              kesto_test::ReadFile(kesto_test::ProgramDirectory() + kesto_test::PathSeparator() +
                                                   "sample-card" + kesto_test::PathSeparator() + "portrait.ppm"));
    }
    // Drops the card loaded from the scratch folder, so the next test does not begin with it.
    void TearDown() override { Sim_Reset(); }

    // The default name is reused, so a second call overwrites the first fixture. The returned path
    // is also what the refusal message has to contain.
    std::string Write(const std::vector<std::string>& lines, const std::string& name = "card.txt") {
        std::string path = dir_.File(name);
        kesto_test::WriteFile(path, Join(lines));
        return path;
    }

    ScratchDirectory dir_{"sim-fixture"};
};

// A fixture changed in one line, and what the simulator's refusal of it must say.
struct RefusalCase {
    // For example, -4 deletes the 'born' line. The missing field then has no line to point at, so
    // such cases leave where empty.
    int line;              // line to replace (1-based), 0 to append, negative to delete -line
    std::string text;      // the new line
    std::string where;     // "line N" expected in the message, "" when no line gives it
    std::string field;     // field expected in the message
    std::string problem;   // a word of the reason
};

std::vector<std::string> Changed(std::vector<std::string> lines, const RefusalCase& c) {
    if (c.line > 0) lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    if (c.line == 0) lines.push_back(c.text);
    if (c.line < 0) lines.erase(lines.begin() + (-c.line - 1));
    return lines;
}

void ExpectRefused(const std::string& path, const RefusalCase& c) {
    EXPECT_EQ(Sim_LoadCard(path.c_str()), -1) << c.text;
    std::string message = Sim_LastError();
    EXPECT_NE(message.find(path), std::string::npos) << message;
    if (!c.where.empty()) {
        EXPECT_NE(message.find(c.where + ","), std::string::npos) << message;
    }
    // The expected field includes its quotes, so 'name' is not satisfied by a message about
    // 'english_name'.
    EXPECT_NE(message.find(c.field), std::string::npos) << message;
    EXPECT_NE(message.find(c.problem), std::string::npos) << message;
}

TEST_F(SimFixture, RefusedFixturesNameTheFixtureTheLineAndTheField) {
    using Case = RefusalCase;
    // One byte more than the 1024 that the expected message names.
    std::string big(1025, 'x');
    kesto_test::WriteFile(dir_.File("big.bin"), big);
    kesto_test::WriteFile(dir_.File("text.ppm"), "not a picture");
    // The length cases sit one past the limit: 16 characters for a name of 15, 36 for an address
    // of 35, 19 for a number of 18. 19900230 has the right eight digits but names 30 February. C3
    // 28 breaks UTF-8 because 28 cannot continue a sequence, while the emoji is valid UTF-8 but
    // does not fit one 16-bit unit. A repeated key is reported at its second line.
    const Case cases[] = {
        {0, "colour = blue", "line 14", "'colour'", "unknown"},
        {-4, "", "", "'born'", "missing"},
        {-10, "", "", "'photo'", "missing"},
        {-13, "", "", "'ports'", "missing"},
        {1, "name = 一二三四五六七八九十一二三四五六", "line 1", "'name'", "16 characters"},
        {5, "address = " + std::string(36, 'A'), "line 5", "'address'", "36 characters"},
        {6, "id_number = 1101011990010100123", "line 6", "'id_number'", "19 characters"},
        {9, "valid_to = 203003150", "line 9", "'valid_to'", "9 characters"},
        {1, "name = 林\xF0\x9F\x98\x80", "line 1", "'name'", "Basic Multilingual Plane"},
        {1, "name = \xC3\x28", "line 1", "'name'", "UTF-8"},
        {1, "name =", "line 1", "'name'", "no value"},
        {2, "sex = M", "line 2", "'sex'", "digit"},
        {3, "nation = 1", "line 3", "'nation'", "digit"},
        {4, "born = 19900230", "line 4", "'born'", "date"},
        {8, "valid_from = 2010031", "line 8", "'valid_from'", "date"},
        {10, "photo = missing.ppm", "line 10", "'photo'", "missing.ppm"},
        {10, "photo = text.ppm", "line 10", "'photo'", "PPM"},
        {0, "fingerprint = big.bin", "line 14", "'fingerprint'", "1024"},
        {13, "ports = 1001, 17", "line 13", "'ports'", "17"},
        {13, "ports = 2, 2", "line 13", "'ports'", "twice"},
        {0, "baud = 300", "line 14", "'baud'", "300"},
        {0, "sam_id = 12345", "line 14", "'sam_id'", "hexadecimal"},
        {0, "name = 李四", "line 14", "'name'", "twice"},
        {0, "reserved = " + std::string(19, 'R'), "line 14", "'reserved'", "19 characters"},
        {0, "new_address = " + std::string(36, 'N'), "line 14", "'new_address'", "36 characters"},
    };
    for (const Case& c : cases) ExpectRefused(Write(Changed(kBaseCard, c)), c);
    // Refused fixtures leave the card served as it was: the sample card.
    std::vector<unsigned char> text = ReadTextArea();
    EXPECT_EQ(Slice(text, 0, 6), Ucs2Padded(u"林晓梅", 3));
}

TEST_F(SimFixture, LineWithoutEqualsSignIsRefusedWithItsLine) {
    std::vector<std::string> lines = kBaseCard;
    lines.insert(lines.begin() + 2, "just some words");
    std::string path = Write(lines);
    EXPECT_EQ(Sim_LoadCard(path.c_str()), -1);
    EXPECT_NE(std::string(Sim_LastError()).find(path + " line 3: expected 'key = value'"), std::string::npos)
        << Sim_LastError();
    EXPECT_EQ(Sim_LoadCard((dir_.path() + kesto_test::PathSeparator() + "absent.txt").c_str()), -1);
    EXPECT_NE(std::string(Sim_LastError()).find("absent.txt"), std::string::npos) << Sim_LastError();
}

TEST_F(SimFixture, TextBlockHoldsEachFieldAsSpacePaddedUcs2AtItsOffset) {
    std::vector<std::string> lines = kBaseCard;
    lines.push_back("reserved = R1");
    std::string path = Write(lines);
    ASSERT_EQ(Sim_LoadCard(path.c_str()), 0) << Sim_LastError();
    unsigned int length = 0;
    std::vector<unsigned char> text = ReadTextArea(&length);
    // The ten fields hold 128 characters together, at two bytes each.
    EXPECT_EQ(length, 256u);
    struct Field {
        std::size_t offset;
        std::size_t chars;
        std::u16string value;
    };
    // Offsets count bytes and lengths count characters. The name starts at 0 and takes 2 * 15
    // bytes, so the sex is at 30; the address starts at 52 and takes 70, so the number is at 122.
    const Field fields[] = {
        {0, 15, u"张三"},          {30, 1, u"1"},
        {32, 2, u"01"},            {36, 8, u"19900101"},
        {52, 35, u"北京市东城区景山前街4号"}, {122, 18, u"110101199001010012"},
        {158, 15, u"北京市公安局东城分局"},   {188, 8, u"20100315"},
        {204, 8, u"长期"},         {220, 18, u"R1"},
    };
    // Holds the byte just after the previous field. Checking each offset against it catches a gap
    // or overlap in the table itself, before the served bytes are compared.
    std::size_t next = 0;
    for (const Field& f : fields) {
        EXPECT_EQ(f.offset, next) << "the fields follow each other without gaps";
        EXPECT_EQ(Slice(text, f.offset, 2 * f.chars), Ucs2Padded(f.value, f.chars)) << "field at " << f.offset;
        next = f.offset + 2 * f.chars;
    }
    EXPECT_EQ(next, 256u);
    EXPECT_EQ(Slice(text, 256, 256), std::vector<unsigned char>(256, 0)) << "the rest of the text area is zero";

    // Without a reserved line the reserved part is spaces; a UTF-8 byte-order mark is skipped.
    lines.pop_back();
    kesto_test::WriteFile(path, "\xEF\xBB\xBF" + Join(lines));
    ASSERT_EQ(Sim_LoadCard(path.c_str()), 0) << Sim_LastError();
    text = ReadTextArea();
    // Eighteen padding characters are 36 bytes of 20 00, from 220 up to the end of the text at
    // 256.
    EXPECT_EQ(Slice(text, 220, 36), Ucs2Padded(u"", 18));
    EXPECT_EQ(Slice(text, 0, 4), Ucs2Padded(u"张三", 2));
}

TEST_F(SimFixture, FullLengthFieldsFillTheirPlaceExactly) {
    std::vector<std::string> lines = kBaseCard;
    // Exactly 15 characters, the longest name accepted; one more is refused in the cases above.
    lines[0] = "name = 一二三四五六七八九十一二三四五";
    lines[4] = "address = " + std::string(35, 'A');
    ASSERT_EQ(Sim_LoadCard(Write(lines).c_str()), 0) << Sim_LastError();
    std::vector<unsigned char> text = ReadTextArea();
    EXPECT_EQ(Slice(text, 0, 30), Ucs2Padded(u"一二三四五六七八九十一二三四五", 15));
    EXPECT_EQ(Slice(text, 52, 70), Ucs2Padded(std::u16string(35, u'A'), 35));
    // The byte pair right after the full name must still be the sex, which shows that no
    // terminator or extra character spilled over from the name.
    EXPECT_EQ(Slice(text, 30, 2), Ucs2Padded(u"1", 1));
}

// Expects a digit or a capital X and does not check for anything else.
int CheckCharacterValue(char c) { return c == 'X' ? 10 : c - '0'; }

TEST_F(SimFixture, SampleCardsIdentityNumberAgreesWithItsCheckDigitBirthDateAndSex) {
    std::vector<unsigned char> text = ReadTextArea();  // the sample card, loaded by Sim_Reset
    std::string id, born, sex;
    // Takes only the low byte of each two-byte unit, which is enough because these fields hold
    // plain digits or an X. The offsets 122, 36 and 30 are those of the field table above.
    for (std::size_t i = 0; i < 18; ++i) id += static_cast<char>(text[122 + 2 * i]);
    for (std::size_t i = 0; i < 8; ++i) born += static_cast<char>(text[36 + 2 * i]);
    sex = static_cast<char>(text[30]);
    ASSERT_EQ(id.size(), 18u);
    // ISO 7064 MOD 11-2 over all 18 characters: the weighted sum is 1 modulo 11.
    int sum = 0, weight = 1;
    // Goes from the check character leftwards, doubling the weight modulo 11: 1, 2, 4, 8, 5, 10,
    // 9, 7, 3, 6, then 1 again. The index is signed so that the loop can end below 0.
    for (int i = 17; i >= 0; --i) {
        sum += CheckCharacterValue(id[static_cast<std::size_t>(i)]) * weight;
        weight = weight * 2 % 11;
    }
    EXPECT_EQ(sum % 11, 1) << id;
    // Characters 7 to 14 of the number are the birth date in the same YYYYMMDD form as the field.
    EXPECT_EQ(id.substr(6, 8), born);
    EXPECT_EQ((id[16] - '0') % 2 == 1 ? "1" : "2", sex) << "odd sequence digit for men, even for women";
}

// A fixture of each other type: its own fields, strict as the resident card's.
const std::vector<std::string> kForeignCard = {
    "card_type = foreign_permanent_2017",       // line 1
    "english_name = MORGAN ALICE",              // 2
    "sex = 2",                                  // 3
    "card_number = GBR110880101001",            // 4
    "nationality_code = GBR",                   // 5
    "chinese_name = 艾丽斯",                    // 6
    "valid_from = 20200101",                    // 7
    "valid_to = 20300101",                      // 8
    "born = 19880101",                          // 9
    "card_version = 01",                        // 10
    "authority_code = 1100",                    // 11
    "photo = portrait.ppm",                     // 12
    "ports = 1001",                             // 13
};

TEST_F(SimFixture, OtherCardTypesAreRefusedWithTheFixtureTheLineAndTheField) {
    const RefusalCase cases[] = {
        {1, "card_type = passport", "line 1", "'card_type'", "passport"},
        {0, "nation = 01", "line 14", "'nation'", "foreign_permanent_2017"},
        {0, "reserved = R", "line 14", "'reserved'", "unknown"},
        {-2, "", "", "'english_name'", "missing"},
        {-11, "", "", "'authority_code'", "missing"},
        {2, "english_name = " + std::string(61, 'A'), "line 2", "'english_name'", "61 characters"},
        {4, "card_number = GBR1108801010012", "line 4", "'card_number'", "16 characters"},
        {5, "nationality_code = GBRX", "line 5", "'nationality_code'", "4 characters"},
        {3, "sex = F", "line 3", "'sex'", "digit"},
        {10, "card_version = 1", "line 10", "'card_version'", "digit"},
        {9, "born = 19880230", "line 9", "'born'", "date"},
        {1, "card_type = hk_macao_taiwan", "line 2", "'english_name'", "hk_macao_taiwan"},
    };
    for (const RefusalCase& c : cases) ExpectRefused(Write(Changed(kForeignCard, c)), c);
    // A wrong code, number or end date is served as given, for the reading to warn of.
    std::vector<std::string> lines = kForeignCard;
    // Three letters fit the field, so the loader takes them although the base card has GBR there.
    // In the same way 30 February passes as the end date, while a birth date like it is refused
    // above.
    lines[4] = "nationality_code = QQQ";
    lines[7] = "valid_to = 20300230";
    ASSERT_EQ(Sim_LoadCard(Write(lines).c_str()), 0) << Sim_LastError();
    std::vector<unsigned char> text = ReadTextArea();
    // 152 is what 60 characters of English name, one of sex and 15 of card number take at two
    // bytes each.
    EXPECT_EQ(Slice(text, 152, 6), Ucs2Padded(u"QQQ", 3));
    EXPECT_EQ(Slice(text, 248, 8), Ucs2Padded(u"I", 4)) << "the type, then reserved spaces";
}

// The sample card of each type: read back as its type, every field as its fixture gives it,
// and nothing to warn of.
TEST_F(SimFixture, SampleCardsOfEachTypeReadAsTheirTypeWithoutWarnings) {
    // Pairs each sample file with the type that must be recognised. DescribeCardText gets only the
    // served bytes, so the type has to come from the text block and not from the file name.
    const std::pair<const char*, kesto::cards::CardType> samples[] = {
        {"card.txt", kesto::cards::CardType::Resident},
        {"foreign-permanent-2017.txt", kesto::cards::CardType::ForeignPermanent2017},
        {"hk-macao-taiwan.txt", kesto::cards::CardType::HkMacaoTaiwan},
        {"foreign-permanent-2023.txt", kesto::cards::CardType::ForeignPermanent2023},
    };
    std::string folder = kesto_test::ProgramDirectory() + kesto_test::PathSeparator() + "sample-card" +
                         kesto_test::PathSeparator();
    for (const auto& sample : samples) {
        ASSERT_EQ(Sim_LoadCard((folder + sample.first).c_str()), 0) << Sim_LastError();
        std::vector<unsigned char> text = ReadTextArea();
        kesto::cards::CardText card = kesto::cards::DescribeCardText(text.data());
        EXPECT_EQ(card.type, sample.second) << sample.first;
        // The streamed message is evaluated only when the check fails, and then there is at least
        // one warning, so front() is never called on an empty list.
        EXPECT_TRUE(card.warnings.empty()) << sample.first << ": " << card.warnings.front().message;
        std::string fixture = kesto_test::ReadFile(folder + sample.first);
        for (const auto& f : card.fields) {
            // The decoded fields call the validity dates by other names than the fixture does, so
            // these two are mapped back before the search.
            std::string key = f.name == std::string("user_life_begin") ? "valid_from"
                              : f.name == std::string("user_life_end") ? "valid_to"
                                                                          : f.name;
            // Other fields that begin with "nationality" are skipped; only the code is looked up
            // in the fixture.
            if (key.compare(0, 11, "nationality") == 0 && key != "nationality_code") continue;
            // The newlines on both sides force a match of a whole line, so neither a longer key
            // ending in the same word nor a longer value passes. It also means that a field on the
            // first line of a sample would not be found.
            EXPECT_NE(fixture.find("\n" + key + " = " + f.value + "\n"), std::string::npos) << sample.first << " " << key;
        }
    }
}

// A null value removes the variable. On Windows _putenv_s does that when given an empty string, so
// both branches end in the same state.
void SetCardVariable(const char* value) {
#ifdef _WIN32
    _putenv_s("KESTO_SIM_CARD", value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv("KESTO_SIM_CARD", value, 1);
    else
        unsetenv("KESTO_SIM_CARD");
#endif
}

TEST_F(SimFixture, ResetLoadsTheFixtureNamedByTheEnvironmentElseTheSampleCard) {
    std::vector<std::string> lines = kBaseCard;
    std::string path = Write(lines, "other.txt");
    SetCardVariable(path.c_str());
    // The variable is consulted during the reset, so it has to be set before this call.
    Sim_Reset();
    EXPECT_EQ(Slice(ReadTextArea(), 0, 4), Ucs2Padded(u"张三", 2));

    std::string absent = dir_.File("absent.txt");
    // A variable that names a file which is not there does not fall back to the sample card: the
    // simulator is left without a card, and the message gives the path.
    SetCardVariable(absent.c_str());
    Sim_Reset();
    EXPECT_EQ(SDT_OpenPort(1001), 0x01) << "no fixture: no port answers";
    EXPECT_NE(std::string(Sim_LastError()).find(absent), std::string::npos) << Sim_LastError();

    // Has to be cleared before the test ends, because the resets in TearDown and in the next SetUp
    // would otherwise still follow it. The reset below also has to empty the error left by the
    // absent fixture.
    SetCardVariable(nullptr);
    Sim_Reset();
    EXPECT_EQ(Slice(ReadTextArea(), 0, 6), Ucs2Padded(u"林晓梅", 3));
    EXPECT_STREQ(Sim_LastError(), "");
}

}  // namespace
