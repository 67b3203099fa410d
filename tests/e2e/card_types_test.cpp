// The sample card of each type read through the built libraries: the raw text block from
// KestoIDCardAPI read by KestoCardText's one export, and the record the read exports fill.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "KestoCardText.h"
#include "sim_control.h"
#include "support/gbk_text.h"
#include "support/loaded_library.h"
#include "support/test_paths.h"

namespace {

using kesto_test::LoadedLibrary;

// The library is looked for beside the test program, under the file name its platform gives it.
std::string CardTextLibrary() {
#ifdef _WIN32
    const char* name = "KestoCardText.dll";
#else
    const char* name = "libKestoCardText.so";
#endif
    return kesto_test::ProgramDirectory() + kesto_test::PathSeparator() + name;
}

std::string SampleFixture(const char* name) {
    return kesto_test::ProgramDirectory() + kesto_test::PathSeparator() + "sample-card" + kesto_test::PathSeparator() +
           name;
}

// Gives each test a reset simulator and an open port 1001, the first port that discovery would
// try.
class CardTypes : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        ASSERT_EQ(KESTO_FN(lib_, Kesto_OpenPort)(1001), 0);
        KESTO_FN(lib_, Kesto_SetPhotoType)(4);
    }
    void TearDown() override {
        // Options live in the library's process-wide state, so the photo type goes back to 0, not
        // in force, before the next test.
        KESTO_FN(lib_, Kesto_SetPhotoType)(0);
        KESTO_FN(lib_, Kesto_ClosePort)(1001);
        Sim_Reset();
    }

    // The card's text area as Kesto_ReadBaseMsg hands it out, after a search and a selection.
    std::vector<unsigned char> ReadText() {
        unsigned char manage[64] = {};
        EXPECT_EQ(KESTO_FN(lib_, Kesto_StartFindIDCard)(1001, manage, 0), 0);
        EXPECT_EQ(KESTO_FN(lib_, Kesto_SelectIDCard)(1001, manage, 0), 0);
        // The whole 512-byte buffer is returned, not cut to textLength, so Describe passes the
        // parser more than the 256 bytes it needs.
        std::vector<unsigned char> text(512), photo(1024);
        unsigned int textLength = 0, photoLength = 0;
        EXPECT_EQ(KESTO_FN(lib_, Kesto_ReadBaseMsg)(1001, text.data(), &textLength, photo.data(), &photoLength, 0), 0);
        return text;
    }

    nlohmann::json Describe(const std::vector<unsigned char>& text) {
        char json[KESTO_CARD_JSON_MAX];
        int n = KESTO_FN(cards_, KestoCard_DescribeJson)(text.data(), static_cast<int>(text.size()), json, sizeof json);
        EXPECT_GT(n, 0);
        EXPECT_EQ(std::strlen(json), static_cast<std::size_t>(n));
        // EXPECT_GT records a failure but does not stop, so n can still be negative here. Clamping
        // it to 0 keeps the cast from turning it into a huge length; parsing the empty string then
        // throws.
        return nlohmann::json::parse(std::string(json, n > 0 ? static_cast<std::size_t>(n) : 0));
    }

    IdentityRecord ReadRecord() {
        IdentityRecord record;
        // Filling with 0xFF makes a byte that the read leaves alone visible: the later check that
        // Reserved is all zeros passes only if the export wrote those zeros.
        std::memset(&record, 0xFF, sizeof record);
        EXPECT_EQ(KESTO_FN(lib_, Kesto_ReadMsg)(1001, 0, &record), 0);
        return record;
    }

    LoadedLibrary lib_;
    LoadedLibrary cards_{CardTextLibrary()};
};

// What the record holds for each type is the resident layout's conversion of its bytes.
TEST_F(CardTypes, EachTypesTextAndRecord) {
    const struct {
        const char* fixture;
        const char* type;
        const char* field;  // one field of the type's own
        const char* value;
        const char* recordName;       // Name: the first 15 characters of the layout's first field
        // Each character takes two bytes, so these 36 bytes give 18 characters, as in
        // 330106198307120426. On the other layouts the same bytes still land in IdNumber.
        const char* recordIdNumber;   // IdNumber: bytes 122-157
        const char* recordAuthority;  // Authority: bytes 158-187
    } cases[] = {
        {"card.txt", "resident", "nation", "01", "林晓梅", "330106198307120426", "杭州市公安局西湖分局"},
        {"foreign-permanent-2017.txt", "foreign_permanent_2017", "nationality", "挪威", "HALVORSEN INGRI",
         "NOR318502140270NOR", "英格丽"},
        {"hk-macao-taiwan.txt", "hk_macao_taiwan", "travel_permit_number", "H60123456", "陈嘉欣",
         "810000199205080027", "深圳市公安局"},
        {"foreign-permanent-2023.txt", "foreign_permanent_2023", "raw_text_base64", nullptr, "OKAFOR CHIDI",
         "911560197903210019", "国家移民管理局"},
    };
    for (const auto& c : cases) {
        // The card is loaded before both reads, so the JSON and the record describe the same one.
        // A fixture that fails to load ends the test, as the reads would otherwise see the
        // previous card.
        ASSERT_EQ(Sim_LoadCard(SampleFixture(c.fixture).c_str()), 0) << Sim_LastError();
        nlohmann::json card = Describe(ReadText());
        EXPECT_EQ(card["card_type"], c.type);
        ASSERT_TRUE(card.contains(c.field)) << card.dump();
        // A null value asks only that the field is present, as for raw_text_base64.
        if (c.value != nullptr) {
            EXPECT_EQ(card[c.field], c.value);
        }
        EXPECT_FALSE(card.contains("warnings")) << card.dump();

        IdentityRecord record = ReadRecord();
        // Drops trailing padding. For a string of spaces alone find_last_not_of gives npos, npos +
        // 1 wraps to 0, and the whole string is erased.
        auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
        // The record's text is compared in GBK, so the expected literal is converted first; the
        // JSON values above are compared with the literals directly.
        EXPECT_EQ(trimmed(record.Name), kesto_test::Gbk(c.recordName)) << c.fixture;
        EXPECT_STREQ(record.IdNumber, c.recordIdNumber) << c.fixture;
        EXPECT_EQ(trimmed(record.Authority), kesto_test::Gbk(c.recordAuthority)) << c.fixture;
        EXPECT_EQ(std::string(record.Reserved, sizeof record.Reserved), std::string(sizeof record.Reserved, '\0'));
    }
}

TEST_F(CardTypes, DescribeJsonRefusesBadArgumentsAndShortBuffers) {
    std::vector<unsigned char> text = ReadText();
    auto describe = KESTO_FN(cards_, KestoCard_DescribeJson);
    char json[KESTO_CARD_JSON_MAX];
    int length = describe(text.data(), 256, json, sizeof json);
    ASSERT_GT(length, 0);
    std::string whole(json, static_cast<std::size_t>(length));

    // jsonBytes must cover the terminator too: a JSON text of length L is refused at L bytes and
    // accepted at L + 1, where the result is still L. A size of 0 counts as a short buffer, a
    // negative one as a bad argument.
    const struct {
        const char* what;
        const unsigned char* text;
        int textBytes;
        int jsonBytes;
        int result;
    } cases[] = {
        {"null text", nullptr, 256, KESTO_CARD_JSON_MAX, KESTO_CARD_E_ARGUMENT},
        {"short text", text.data(), 255, KESTO_CARD_JSON_MAX, KESTO_CARD_E_ARGUMENT},
        {"negative size", text.data(), 256, -1, KESTO_CARD_E_ARGUMENT},
        {"no room for the terminator", text.data(), 256, length, KESTO_CARD_E_BUFFER},
        {"empty buffer", text.data(), 256, 0, KESTO_CARD_E_BUFFER},
        {"exactly enough", text.data(), 256, length + 1, length},
    };
    for (const auto& c : cases) {
        // Refilled for each case, so a '#' still in front shows that a refused call wrote nothing.
        // On success the string comparison also needs the terminator in place, or it would run on
        // into the '#' bytes.
        std::memset(json, '#', sizeof json);
        EXPECT_EQ(describe(c.text, c.textBytes, json, c.jsonBytes), c.result) << c.what;
        if (c.result < 0) {
            EXPECT_EQ(json[0], '#') << c.what << ": nothing written";
        } else {
            EXPECT_EQ(std::string(json), whole) << c.what;
        }
    }
    // Kept out of the table because the loop passes the real json buffer in each case.
    EXPECT_EQ(describe(text.data(), 256, nullptr, 100), KESTO_CARD_E_ARGUMENT);
}

// The largest reading there can be: every character a control character, escaped six bytes
// long, and every field wrong, in each layout.
TEST_F(CardTypes, DescribeJsonFitsTheLargestBuffer) {
    for (char16_t type : {u' ', u'I', u'J', u'Y'}) {
        std::vector<unsigned char> text(256);
        for (std::size_t i = 0; i < 256; i += 2) text[i] = 0x01;
        // Set after the fill, which would overwrite it. Bytes 248 and 249 hold character 124, the
        // one that selects the layout.
        text[248] = static_cast<unsigned char>(type);
        text[249] = 0;
        char json[KESTO_CARD_JSON_MAX];
        int n = KESTO_FN(cards_, KestoCard_DescribeJson)(text.data(), 256, json, sizeof json);
        EXPECT_GT(n, 0) << static_cast<char>(type);
        // For 'Y' only the positive length is required; the other three types must also report
        // warnings.
        if (type != u'Y') {
            EXPECT_NE(std::string(json).find("\"warnings\""), std::string::npos) << json;
        }
    }
}

}  // namespace
