// Presentation options: the formatters, the formatting step of a read and the setters.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "identity/field_formats.h"
#include "reader/allocation_points.h"
#include "reader/library_state.h"
#include "support/gbk_text.h"

using kesto_test::Gbk;

namespace {

// The options live in the library's shared state and outlast a test. The last setter takes two
// values, the end date's style and the long-term switch.
void ResetOptions() {
    Kesto_SetSexType(0);
    Kesto_SetNationType(0);
    Kesto_SetBornType(0);
    Kesto_SetUserLifeBType(0);
    Kesto_SetUserLifeEType(0, 0);
}

// Resets before and after each test, so neither an earlier test's options nor this one's carry
// over.
class FieldFormats : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOptions();
        std::memset(&kesto::g_state.Staging, 0, sizeof kesto::g_state.Staging);
    }
    void TearDown() override {
        ResetOptions();
        // Disarms a failure the test did not trigger; otherwise it could strike a later test's
        // formatting.
        kesto::testing::ClearAllocationFailure();
    }
};

// Skips leading white space, takes one sign, then reads digits up to the first other character; no
// digits give 0. In 0x1A the reading stops at the x. Values out of range are held at the int
// limits, whatever the width of long.
TEST_F(FieldFormats, DecimalValueReadsLikeStrtol) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"1", 1},        {"01", 1},          {" 2", 2},           {"\t\n\v\f\r 7", 7}, {"+7", 7},
        {"-3", -3},      {"12ab", 12},       {"5 ", 5},           {"ab", 0},           {"", 0},
        {"+", 0},        {"- 1", 0},         {"0x1A", 0},         {"\xA3\xB1", 0} /* full-width 1 */,
        {"2147483647", INT_MAX},             {"2147483648", INT_MAX},                  {"99999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},            {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(kesto::DecimalValue(c.text), c.value) << '"' << c.text << '"';
}

// The code is read as a number, so " 1" and "02" match 1 and 2. The whole number counts: 12 is
// unknown although it starts with 1.
TEST_F(FieldFormats, SexWords) {
    struct Case {
        const char* code;
        const char* word;
    } cases[] = {
        {"1", "男"}, {"2", "女"}, {"0", "未知"}, {"9", "未知"}, {"", "未知"},
        {"x", "未知"}, {" 1", "男"}, {"02", "女"}, {"-1", "未知"}, {"12", "未知"},
    };
    for (const Case& c : cases) EXPECT_EQ(kesto::FormatSex(c.code), Gbk(c.word)) << '"' << c.code << '"';
    EXPECT_EQ(kesto::FormatSex("1"), "\xC4\xD0");  // 男, spelled out once by hand
}

// Every row of the nation table, written here in UTF-8 independently of the library's bytes.
const char* const kNationNames[] = {
    "汉",   "蒙古", "回",   "藏",     "维吾尔", "苗",     "彝",   "壮",     "布依", "朝鲜",
    "满",   "侗",   "瑶",   "白",     "土家",   "哈尼",   "哈萨克", "傣",   "黎",   "傈僳",
    "佤",   "畲",   "高山", "拉祜",   "水",     "东乡",   "纳西", "景颇",   "柯尔克孜", "土",
    "达斡尔", "仫佬", "羌", "布朗",   "撒拉",   "毛南",   "仡佬", "锡伯",   "阿昌", "普米",
    "塔吉克", "怒", "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安", "裕固",   "京",   "塔塔尔",
    "独龙", "鄂伦春", "赫哲", "门巴", "珞巴",   "基诺",
};
// Indexed by code minus 94, so 94 gives 芒人 and 98 gives 入籍; the table above is indexed by code
// minus 1. The order of the rows is therefore part of the expected result.
const char* const kNamesFrom94[] = {"芒人", "摩梭人", "革家人", "穿青人", "入籍"};

// Pads to two digits as the card does, so 1 becomes "01". Sixteen bytes hold any int.
std::string Code(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", code);
    return text;
}

// FormatNation takes its style from the option, so the setter has to run before each call. Style 2
// appends 族 to every listed name, those from 94 on included; styles 1 and 3 give the bare name.
TEST_F(FieldFormats, NationNamesForEveryListedCode) {
    std::vector<std::pair<int, std::string>> rows;
    for (int code = 1; code <= 56; ++code) rows.emplace_back(code, kNationNames[code - 1]);
    for (int code = 94; code <= 98; ++code) rows.emplace_back(code, kNamesFrom94[code - 94]);
    for (const auto& row : rows) {
        Kesto_SetNationType(1);
        EXPECT_EQ(kesto::FormatNation(Code(row.first)), Gbk(row.second)) << row.first;
        Kesto_SetNationType(2);
        EXPECT_EQ(kesto::FormatNation(Code(row.first)), Gbk(row.second + "族")) << row.first;
        Kesto_SetNationType(3);
        EXPECT_EQ(kesto::FormatNation(Code(row.first)), Gbk(row.second)) << row.first;
    }
}

// Text without digits reads as 0, and 9999999999 is held at INT_MAX; neither is a listed code, so
// both reach the default row. The suffix rule applies to that row as well.
TEST_F(FieldFormats, NationDefaultRowAndSuffix) {
    const char* unlisted[] = {"57", "93", "99", "100", "00", "-1", "", "ab", " ", "9999999999"};
    for (const char* code : unlisted) {
        Kesto_SetNationType(1);
        EXPECT_EQ(kesto::FormatNation(code), Gbk("其他")) << '"' << code << '"';
        Kesto_SetNationType(2);
        EXPECT_EQ(kesto::FormatNation(code), Gbk("其他族")) << '"' << code << '"';
    }
    Kesto_SetNationType(2);
    EXPECT_EQ(kesto::FormatNation("01"), "\xBA\xBA\xD7\xE5");  // 汉族, spelled out once by hand
    EXPECT_EQ(kesto::FormatNation("46"), "\xB5\xC2\xB0\xBA\xD7\xE5");  // 德昂族, not 德昴族
    // Five characters of two bytes each, the most a nation slot has to take besides its
    // terminator.
    EXPECT_EQ(kesto::FormatNation("43").size(), 10u);  // the longest: 乌孜别克族
}

// Styles 1 to 4 place separators around the year, month and day; 5 and above keep the first eight
// bytes. For "2010" in style 2 the year and the dot are written, then the missing month gives a
// zero byte, which leaves "2010.".
TEST_F(FieldFormats, DateStyles) {
    struct Case {
        const char* date;
        int style;
        const char* text;
    } cases[] = {
        {"19800102", 1, "1980年01月02日"}, {"19800102", 2, "1980.01.02"}, {"19800102", 3, "1980-01-02"},
        {"19800102", 4, "1980/01/02"},     {"19800102", 5, "19800102"},   {"19800102", 7, "19800102"},
        {"19800102", INT_MAX, "19800102"}, {"19800102", 0, "19800102"},   {"19800102", -1, "19800102"},
        {"1980010299", 5, "19800102"},     {"1980010299", 2, "1980.01.02"},
        // A short source contributes zero bytes at the missing positions: the text ends there.
        {"2010", 2, "2010."},              {"201003", 1, "2010年03月"},  {"", 1, ""},
        {"", 6, ""},                       {"20100", 4, "2010/0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kesto::FormatDate(c.date, c.style), Gbk(c.text)) << c.date << " style " << c.style;
    }
    // The literals are split because a hex escape takes in the digits after it: "\xEA01" would be
    // a single escape.
    EXPECT_EQ(kesto::FormatDate("19800102", 1), "1980\xC4\xEA" "01\xD4\xC2" "02\xC8\xD5");
}

// Adds 500000 to the date read as a number, which raises the year by 50 and keeps month and day:
// 20100315 becomes 20600315. Text without digits counts as 0. The sum must be wider than 32 bits,
// since 2147483647 gives 2147983647.
TEST_F(FieldFormats, LongTermEnd) {
    struct Case {
        const char* begin;
        const char* end;
    } cases[] = {
        {"20100315", "20600315"}, {"20000229", "20500229"}, {"", "500000"},
        {"-1000000", "-500000"},  {"  20100315xyz", "20600315"},
        {"\xB3\xA4\xC6\xDA", "500000"} /* 长期 */,
        {"2147483647", "2147983647"}, {"-99999999999", "-2146983648"},
    };
    for (const Case& c : cases) EXPECT_EQ(kesto::ComputeLongTermEnd(c.begin), c.end) << c.begin;
}

// ---- The formatting step on the staging record -----------------------------------------

struct Fields {
    // UTF-8 texts, turned into GBK when a record is built. The tables below fill these members by
    // position, so reordering them would silently swap expectations.
    const char* sex;
    const char* nation;
    const char* born;
    const char* begin;
    const char* end;
};

// Clears the slot before copying, so no old byte survives. The strict bound keeps room for a
// terminator; when it fails, the ASSERT leaves this helper but not the test that called it.
template <std::size_t N>
void Put(char (&slot)[N], const std::string& bytes) {
    ASSERT_LT(bytes.size(), N);
    std::memset(slot, 0, N);
    std::memcpy(slot, bytes.data(), bytes.size());
}

// Builds both the input and the expected record. The fields without options get the same fixed
// text in each, so comparing the two also shows that formatting left those alone.
IdentityRecord RecordWith(const Fields& f) {
    IdentityRecord r;
    std::memset(&r, 0, sizeof r);
    Put(r.Name, Gbk("张三"));
    Put(r.Sex, Gbk(f.sex));
    Put(r.Nation, Gbk(f.nation));
    Put(r.Born, Gbk(f.born));
    Put(r.Address, Gbk("北京市东城区"));
    Put(r.IdNumber, "11010119800102001X");
    Put(r.Authority, Gbk("北京市公安局"));
    Put(r.UserLifeBegin, Gbk(f.begin));
    Put(r.UserLifeEnd, Gbk(f.end));
    return r;
}

// Filled by position in the cases: lifeE is the end date's style, and longTerm is the switch
// handed to the same setter.
struct Options {
    int sex, nation, born, lifeB, lifeE, longTerm;
};

struct FormatCase {
    const char* what;
    Options options;
    Fields card;
    Fields expected;
};

const Fields kCard = {"1", "01", "19800102", "20100315", "20300315"};
// The end is a word and not a date, which is what the long-term switch acts on.
const Fields kLongTermCard = {"2", "46", "19800102", "20100315", "长期"};

// Zero and negative options are off. With the long-term switch on, an end that is no date (长期,
// empty, or starting with a space) is replaced by the begin plus 50 years, and then styled. The
// sum has to use the begin as read from the card: once styled as 2010年03月15日 it would read as 2010
// and give 502010.
const FormatCase kFormatCases[] = {
    {"all options off", {0, 0, 0, 0, 0, 0}, kCard, kCard},
    {"all off, non-date end kept", {0, 0, 0, 0, 0, 0}, kLongTermCard, kLongTermCard},
    {"negative options are off", {-1, -1, -1, -1, -1, -1}, kLongTermCard, kLongTermCard},
    {"INT_MIN options are off", {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN}, kCard, kCard},
    {"every field styled", {1, 2, 1, 3, 4, 1}, kCard,
     {"男", "汉族", "1980年01月02日", "2010-03-15", "2030/03/15"}},
    {"nation name without suffix", {5, 3, 2, 0, 0, 0}, kLongTermCard,
     {"女", "德昂", "1980.01.02", "20100315", "长期"}},
    {"long term, end unstyled", {0, 0, 0, 0, 0, 1}, kLongTermCard,
     {"2", "46", "19800102", "20100315", "20600315"}},
    {"long term computed before the begin is styled", {0, 0, 0, 1, 2, 1}, kLongTermCard,
     {"2", "46", "19800102", "2010年03月15日", "2060.03.15"}},
    {"no long term: a non-date end is not styled", {0, 0, 0, 0, 1, 0}, kLongTermCard, kLongTermCard},
    {"a date end is styled, never replaced", {0, 0, 0, 0, 3, 1}, kCard,
     {"1", "01", "19800102", "20100315", "2030-03-15"}},
    {"an empty end is not a date", {0, 0, 0, 0, 0, 1}, {"1", "01", "19800102", "20100315", ""},
     {"1", "01", "19800102", "20100315", "20600315"}},
    {"an end starting with a space is not a date", {0, 0, 0, 0, 0, 7}, {"1", "01", "19800102", "20000229", " 2030"},
     {"1", "01", "19800102", "20000229", "20500229"}},
    {"style 5 and above keeps 8 bytes", {0, 0, 5, 6, 99, 0}, kCard, kCard},
    {"unknown codes fall to the default rows", {1, 2, 0, 0, 0, 0}, {"9", "57", "19800102", "20100315", "20300315"},
     {"未知", "其他族", "19800102", "20100315", "20300315"}},
    {"the card's padding is not a number", {1, 1, 0, 0, 0, 0}, {" ", "  ", "19800102", "20100315", "20300315"},
     {"未知", "其他", "19800102", "20100315", "20300315"}},
};

TEST_F(FieldFormats, ApplyFieldFormatsRewritesTheWholeSlots) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.what);
        // Every case sets all six options, so nothing remains from the case before.
        Kesto_SetSexType(c.options.sex);
        Kesto_SetNationType(c.options.nation);
        Kesto_SetBornType(c.options.born);
        Kesto_SetUserLifeBType(c.options.lifeB);
        Kesto_SetUserLifeEType(c.options.lifeE, c.options.longTerm);
        kesto::g_state.Staging = RecordWith(c.card);
        kesto::ApplyFieldFormats();
        IdentityRecord expected = RecordWith(c.expected);
        // Compares every byte of the record, so leftovers behind a shorter text and changes to
        // other fields are caught. The string checks after it show which field differs.
        EXPECT_EQ(0, std::memcmp(&kesto::g_state.Staging, &expected, sizeof expected));
        EXPECT_EQ(std::string(kesto::g_state.Staging.Sex), Gbk(c.expected.sex));
        EXPECT_EQ(std::string(kesto::g_state.Staging.Nation), Gbk(c.expected.nation));
        EXPECT_EQ(std::string(kesto::g_state.Staging.Born), Gbk(c.expected.born));
        EXPECT_EQ(std::string(kesto::g_state.Staging.UserLifeBegin), Gbk(c.expected.begin));
        EXPECT_EQ(std::string(kesto::g_state.Staging.UserLifeEnd), Gbk(c.expected.end));
    }
}

TEST_F(FieldFormats, ALongerOldTextLeavesNothingBehind) {
    Kesto_SetUserLifeEType(0, 1);
    Kesto_SetSexType(1);
    IdentityRecord& r = kesto::g_state.Staging;
    Put(r.UserLifeBegin, "20100315");
    Put(r.UserLifeEnd, Gbk("长期有效长期有效"));  // 16 bytes
    // The reader must stop at the slot's size here, or it would run on into the next field. A run
    // of X is no number, so the result is the unknown word.
    std::memset(r.Sex, 'X', sizeof r.Sex);       // a slot without a terminator
    kesto::ApplyFieldFormats();
    // The array's remaining bytes are zero, so the comparison requires the old 16-byte text to be
    // wiped behind the new 8 bytes.
    const char end[18] = "20600315";
    EXPECT_EQ(0, std::memcmp(r.UserLifeEnd, end, sizeof end));
    const char sex[6] = "\xCE\xB4\xD6\xAA";  // 未知
    EXPECT_EQ(0, std::memcmp(r.Sex, sex, sizeof sex));
}

TEST_F(FieldFormats, OutOfMemoryWhileFormattingReachesTheCaller) {
    Kesto_SetNationType(1);
    kesto::g_state.Staging = RecordWith(kCard);
    kesto::testing::FailAllocationAt(kesto::AllocationPoint::FieldFormat);
    // The exception must leave ApplyFieldFormats and not be swallowed, so that its caller can
    // report the failure.
    EXPECT_THROW(kesto::ApplyFieldFormats(), std::bad_alloc);
    // Nothing else asks for memory when every option is off.
    ResetOptions();
    // Arms the failure again for the second run; with the options off nothing is expected to
    // trigger it, and TearDown clears it.
    kesto::testing::FailAllocationAt(kesto::AllocationPoint::FieldFormat);
    EXPECT_NO_THROW(kesto::ApplyFieldFormats());
}

// The setters neither check nor clamp: INT_MIN is stored as it is, and the formatting step later
// treats it as off.
TEST_F(FieldFormats, SettersStoreAnyValueAndReturnZero) {
    const int values[] = {0, 1, 2, 5, -1, 1000000, INT_MAX, INT_MIN};
    const kesto::LibraryState& s = kesto::g_state;
    for (int v : values) {
        EXPECT_EQ(Kesto_SetSexType(v), 0);
        EXPECT_EQ(Kesto_SetNationType(v), 0);
        EXPECT_EQ(Kesto_SetBornType(v), 0);
        EXPECT_EQ(Kesto_SetUserLifeBType(v), 0);
        // ~v differs from v for every int (0 gives -1), so swapping the two arguments inside the
        // setter would show.
        EXPECT_EQ(Kesto_SetUserLifeEType(v, ~v), 0);
        EXPECT_EQ(s.SexType, v);
        EXPECT_EQ(s.NationType, v);
        EXPECT_EQ(s.BornType, v);
        EXPECT_EQ(s.UserLifeBType, v);
        EXPECT_EQ(s.UserLifeEType, v);
        EXPECT_EQ(s.LongTermType, ~v);
    }
}

}  // namespace
