// Sex, Nation and the three dates of the staging record as the presentation options ask.
#pragma once

#include <string>

namespace kesto {

// A field's decimal value as a base-10 string-to-integer conversion reads it: leading white
// space skipped, an optional sign, digits up to the first other byte; 0 without a digit.
// Values beyond the 32-bit range are clamped to it, the same on every platform.
int DecimalValue(const std::string& field);

// "男" for 1, "女" for 2, "未知" for anything else (GBK).
std::string FormatSex(const std::string& sex);

// The nation's name for its code, "其他" for a code without one (GBK); with NationType
// exactly 2 followed by "族".
std::string FormatNation(const std::string& nation);

// The date's bytes 0-7 taken by position as YYYYMMDD: style 1 YYYY年MM月DD日, 2 YYYY.MM.DD,
// 3 YYYY-MM-DD, 4 YYYY/MM/DD, any other style the 8 bytes as they are. Positions past a short
// source are zero bytes, so the text ends at the first of them.
std::string FormatDate(const std::string& date, int style);

// The begin date's decimal value plus 500000 (the same day fifty years on), unpadded.
std::string ComputeLongTermEnd(const std::string& begin);

// The formatting step of a read: rewrites Sex, Nation, Born, UserLifeEnd and UserLifeBegin of
// the staging record, in that order, by the options in force.
void ApplyFieldFormats();

}  // namespace kesto
