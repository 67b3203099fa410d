#include "identity/field_formats.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "reader/allocation_points.h"
#include "reader/library_state.h"

namespace kesto {

namespace {

// The library's own texts are GBK bytes on every platform.
const char* const kMale = "\xC4\xD0";                 /* 男 */
const char* const kFemale = "\xC5\xAE";               /* 女 */
const char* const kSexUnknown = "\xCE\xB4\xD6\xAA";   /* 未知 */
const char* const kNationSuffix = "\xD7\xE5";         /* 族 */
const char* const kNationOther = "\xC6\xE4\xCB\xFB";  /* 其他 */
const char* const kYear = "\xC4\xEA";                 /* 年 */
const char* const kMonth = "\xD4\xC2";                /* 月 */
const char* const kDay = "\xC8\xD5";                  /* 日 */

constexpr int kNationTypeWithSuffix = 2;
constexpr long long kFiftyYears = 500000;

struct Nation {
    int code;
    const char* name;
};

// Nation codes and names. Code 46 is the De'ang nation, 德昂: the name is spelt correctly
// here (a known misspelling of it uses 昴 in place of 昂). Codes 57 to 93 and everything
// unlisted fall to 其他.
const Nation kNations[] = {
    {1, "\xBA\xBA"},                          /* 汉 */
    {2, "\xC3\xC9\xB9\xC5"},                  /* 蒙古 */
    {3, "\xBB\xD8"},                          /* 回 */
    {4, "\xB2\xD8"},                          /* 藏 */
    {5, "\xCE\xAC\xCE\xE1\xB6\xFB"},          /* 维吾尔 */
    {6, "\xC3\xE7"},                          /* 苗 */
    {7, "\xD2\xCD"},                          /* 彝 */
    {8, "\xD7\xB3"},                          /* 壮 */
    {9, "\xB2\xBC\xD2\xC0"},                  /* 布依 */
    {10, "\xB3\xAF\xCF\xCA"},                 /* 朝鲜 */
    {11, "\xC2\xFA"},                         /* 满 */
    {12, "\xB6\xB1"},                         /* 侗 */
    {13, "\xD1\xFE"},                         /* 瑶 */
    {14, "\xB0\xD7"},                         /* 白 */
    {15, "\xCD\xC1\xBC\xD2"},                 /* 土家 */
    {16, "\xB9\xFE\xC4\xE1"},                 /* 哈尼 */
    {17, "\xB9\xFE\xC8\xF8\xBF\xCB"},         /* 哈萨克 */
    {18, "\xB4\xF6"},                         /* 傣 */
    {19, "\xC0\xE8"},                         /* 黎 */
    {20, "\xC0\xFC\xCB\xDB"},                 /* 傈僳 */
    {21, "\xD8\xF4"},                         /* 佤 */
    {22, "\xEE\xB4"},                         /* 畲 */
    {23, "\xB8\xDF\xC9\xBD"},                 /* 高山 */
    {24, "\xC0\xAD\xEC\xEF"},                 /* 拉祜 */
    {25, "\xCB\xAE"},                         /* 水 */
    {26, "\xB6\xAB\xCF\xE7"},                 /* 东乡 */
    {27, "\xC4\xC9\xCE\xF7"},                 /* 纳西 */
    {28, "\xBE\xB0\xC6\xC4"},                 /* 景颇 */
    {29, "\xBF\xC2\xB6\xFB\xBF\xCB\xD7\xCE"}, /* 柯尔克孜 */
    {30, "\xCD\xC1"},                         /* 土 */
    {31, "\xB4\xEF\xCE\xD3\xB6\xFB"},         /* 达斡尔 */
    {32, "\xD8\xEF\xC0\xD0"},                 /* 仫佬 */
    {33, "\xC7\xBC"},                         /* 羌 */
    {34, "\xB2\xBC\xC0\xCA"},                 /* 布朗 */
    {35, "\xC8\xF6\xC0\xAD"},                 /* 撒拉 */
    {36, "\xC3\xAB\xC4\xCF"},                 /* 毛南 */
    {37, "\xD8\xEE\xC0\xD0"},                 /* 仡佬 */
    {38, "\xCE\xFD\xB2\xAE"},                 /* 锡伯 */
    {39, "\xB0\xA2\xB2\xFD"},                 /* 阿昌 */
    {40, "\xC6\xD5\xC3\xD7"},                 /* 普米 */
    {41, "\xCB\xFE\xBC\xAA\xBF\xCB"},         /* 塔吉克 */
    {42, "\xC5\xAD"},                         /* 怒 */
    {43, "\xCE\xDA\xD7\xCE\xB1\xF0\xBF\xCB"}, /* 乌孜别克 */
    {44, "\xB6\xED\xC2\xDE\xCB\xB9"},         /* 俄罗斯 */
    {45, "\xB6\xF5\xCE\xC2\xBF\xCB"},         /* 鄂温克 */
    {46, "\xB5\xC2\xB0\xBA"},                 /* 德昂 */
    {47, "\xB1\xA3\xB0\xB2"},                 /* 保安 */
    {48, "\xD4\xA3\xB9\xCC"},                 /* 裕固 */
    {49, "\xBE\xA9"},                         /* 京 */
    {50, "\xCB\xFE\xCB\xFE\xB6\xFB"},         /* 塔塔尔 */
    {51, "\xB6\xC0\xC1\xFA"},                 /* 独龙 */
    {52, "\xB6\xF5\xC2\xD7\xB4\xBA"},         /* 鄂伦春 */
    {53, "\xBA\xD5\xD5\xDC"},                 /* 赫哲 */
    {54, "\xC3\xC5\xB0\xCD"},                 /* 门巴 */
    {55, "\xE7\xF3\xB0\xCD"},                 /* 珞巴 */
    {56, "\xBB\xF9\xC5\xB5"},                 /* 基诺 */
    {94, "\xC3\xA2\xC8\xCB"},                 /* 芒人 */
    {95, "\xC4\xA6\xCB\xF3\xC8\xCB"},         /* 摩梭人 */
    {96, "\xB8\xEF\xBC\xD2\xC8\xCB"},         /* 革家人 */
    {97, "\xB4\xA9\xC7\xE0\xC8\xCB"},         /* 穿青人 */
    {98, "\xC8\xEB\xBC\xAE"},                 /* 入籍 */
};

const char* NationName(int code) {
    for (const Nation& nation : kNations) {
        if (nation.code == code) return nation.name;
    }
    return kNationOther;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The white space of the C locale, which is what the conversion skips.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A slot's text: its bytes up to the first zero, never past the slot.
template <std::size_t N>
std::string FieldText(const char (&slot)[N]) {
    const void* end = std::memchr(slot, 0, N);
    return std::string(slot, end ? static_cast<const char*>(end) : slot + N);
}

// Replaces the whole slot: the text up to its first zero byte, then zeros to the slot's end.
template <std::size_t N>
void PutText(char (&slot)[N], const std::string& text) {
    std::memset(slot, 0, N);
    std::size_t length = std::strlen(text.c_str());
    std::memcpy(slot, text.data(), length < N - 1 ? length : N - 1);
}

}  // namespace

int DecimalValue(const std::string& field) {
    std::size_t i = 0;
    while (i < field.size() && IsSpace(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < field.size() && IsDigit(field[i]); ++i) {
        magnitude = magnitude * 10 + (field[i] - '0');
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::string FormatSex(const std::string& sex) {
    ReachAllocationPoint(AllocationPoint::FieldFormat);
    switch (DecimalValue(sex)) {
        case 1: return kMale;
        case 2: return kFemale;
        default: return kSexUnknown;
    }
}

std::string FormatNation(const std::string& nation) {
    ReachAllocationPoint(AllocationPoint::FieldFormat);
    std::string text = NationName(DecimalValue(nation));
    if (g_state.NationType == kNationTypeWithSuffix) text += kNationSuffix;
    return text;
}

std::string FormatDate(const std::string& date, int style) {
    ReachAllocationPoint(AllocationPoint::FieldFormat);
    char source[8];
    for (std::size_t i = 0; i < sizeof source; ++i) source[i] = i < date.size() ? date[i] : '\0';
    const std::string year(source, 4), month(source + 4, 2), day(source + 6, 2);
    std::string text;
    switch (style) {
        case 1: text = year + kYear + month + kMonth + day + kDay; break;
        case 2: text = year + "." + month + "." + day; break;
        case 3: text = year + "-" + month + "-" + day; break;
        case 4: text = year + "/" + month + "/" + day; break;
        default: text.assign(source, sizeof source); break;
    }
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string ComputeLongTermEnd(const std::string& begin) {
    ReachAllocationPoint(AllocationPoint::FieldFormat);
    // Added in 64 bits: a clamped begin value gives its true sum instead of wrapping around.
    return std::to_string(DecimalValue(begin) + kFiftyYears);
}

void ApplyFieldFormats() {
    IdentityRecord& record = g_state.Staging;
    const LibraryState& options = g_state;

    if (options.SexType > 0) PutText(record.Sex, FormatSex(FieldText(record.Sex)));
    if (options.NationType > 0) PutText(record.Nation, FormatNation(FieldText(record.Nation)));
    if (options.BornType > 0) PutText(record.Born, FormatDate(FieldText(record.Born), options.BornType));

    // The end is computed from the begin date before the begin date is styled.
    if (IsDigit(record.UserLifeEnd[0])) {
        if (options.UserLifeEType > 0) {
            PutText(record.UserLifeEnd, FormatDate(FieldText(record.UserLifeEnd), options.UserLifeEType));
        }
    } else if (options.LongTermType > 0) {
        PutText(record.UserLifeEnd, ComputeLongTermEnd(FieldText(record.UserLifeBegin)));
        if (options.UserLifeEType > 0) {
            PutText(record.UserLifeEnd, FormatDate(FieldText(record.UserLifeEnd), options.UserLifeEType));
        }
    }

    if (options.UserLifeBType > 0) {
        PutText(record.UserLifeBegin, FormatDate(FieldText(record.UserLifeBegin), options.UserLifeBType));
    }
}

}  // namespace kesto
