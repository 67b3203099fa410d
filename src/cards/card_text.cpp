/*
 * Turns a 256-byte card text block into named UTF-8 fields plus warnings about values that do not
 * check out. DescribeCardText settles the card type first, since the type selects the layout
 * table, then decodes, checks and stores each row in table order. A failed check only adds a
 * warning; the value is kept as read. A type without a layout gets the whole block in Base64
 * instead of fields. The functions keep no state between calls, but the block must be fully
 * readable, as no length is passed.
 */
#include "cards/card_text.h"

#include <algorithm>
#include <cstring>

#include "cards/nationalities.h"
#include "photo/base64.h"

namespace kesto::cards {

namespace {

// Builds the unit from single bytes, low byte first, so neither the host's byte order nor the
// alignment of text matters: 49 00 gives U+0049, 'I'.
char16_t UnitAt(const unsigned char* text, std::size_t offset) {
    return static_cast<char16_t>(text[offset] | (text[offset + 1] << 8));
}

// The field's UCS-2LE bytes as UTF-8, up to its first NUL, trailing spaces removed. UCS-2 has
// no surrogate pairs, so a surrogate unit becomes U+FFFD.
std::string FieldText(const unsigned char* text, std::size_t offset, std::size_t bytes) {
    // The text ends at a NUL as the record's conversion ends it: stored records hold that text.
    std::size_t units = 0;
    while (units < bytes / 2 && UnitAt(text, offset + 2 * units) != 0) ++units;
    while (units > 0 && UnitAt(text, offset + 2 * (units - 1)) == u' ') --units;
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        unsigned c = UnitAt(text, offset + 2 * i);
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes reach U+FFFF, enough for a single UCS-2 unit. U+5F20, for example,
            // becomes E5 BC A0.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a UTF-8 text: every byte but a continuation byte starts one.
std::size_t Characters(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}
bool AllDigits(const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit); }
bool IsUpperLatin(char c) { return c >= 'A' && c <= 'Z'; }

// 18 characters, the first 17 digits, the last a digit or X, the first 9.
bool LooksLikeForeignPermanent2023Number(const std::string& n) {
    // The length test comes first, so the later accesses to the first and last characters are
    // valid. The check character itself is not verified here.
    return n.size() == 18 && n[0] == '9' && std::all_of(n.begin(), n.end() - 1, IsDigit) &&
           (IsDigit(n.back()) || n.back() == 'X');
}

// Appends to the caller's warning list through a reference, so that list must outlive the checker.
class Checker {
public:
    explicit Checker(std::vector<CardWarning>& warnings) : warnings_(warnings) {}

    void Check(const LayoutField& field, const std::string& value) {
        // Returning here gives an empty required field one warning. An empty optional field goes
        // on to the check of its kind, so an empty date is reported as "date".
        if (field.required && value.empty()) {
            Warn(field, "empty", "the card gives no value");
            return;
        }
        switch (field.kind) {
            case FieldKind::Text:
            case FieldKind::Digits: break;
            case FieldKind::Date:
                if (!IsExistingDate(value)) Warn(field, "date", "'" + value + "' is not a date that exists (YYYYMMDD)");
                break;
            case FieldKind::EndDate:  // a text without digits, such as 长期, is an end of its own
                if (AllDigits(value) && !IsExistingDate(value))
                    Warn(field, "date", "'" + value + "' is not a date that exists (YYYYMMDD)");
                break;
            case FieldKind::HkMacaoTaiwanId:
                // Comparing from position 0 is valid even for an empty value. A wrong prefix does
                // not stop the number check below, so one value can earn two warnings.
                if (value.compare(0, 2, "81") != 0 && value.compare(0, 2, "82") != 0 && value.compare(0, 2, "83") != 0)
                    Warn(field, "prefix", "'" + value + "' does not start with 81, 82 or 83");
                CheckIdNumber(field, value);
                break;
            case FieldKind::IdNumber: CheckIdNumber(field, value); break;
            case FieldKind::CardNumber:
                if (Characters(value) != 15)
                    Warn(field, "length", "'" + value + "' has " + std::to_string(Characters(value)) + " characters, not 15");
                break;
            case FieldKind::Nationality:
                if (value.size() != 3 || !std::all_of(value.begin(), value.end(), IsUpperLatin))
                    Warn(field, "nationality", "'" + value + "' is not three Latin capital letters");
                else if (FindNationality(value) == nullptr)
                    Warn(field, "nationality", "'" + value + "' is not a known nationality or region code");
                break;
        }
    }

    void CheckIdNumber(const LayoutField& field, const std::string& value) {
        if (Characters(value) != 18) {
            Warn(field, "length", "'" + value + "' has " + std::to_string(Characters(value)) + " characters, not 18");
            return;
        }
        // Eighteen characters take at least 18 bytes, so index 17 exists; once the first 17 bytes
        // are known to be digits, it is the last character. A lower-case x does not match 'X' and
        // is warned of.
        char expected = CheckCharacter(value);
        if (expected == 0)
            Warn(field, "check_digit", "'" + value + "': its first 17 characters are not all digits");
        else if (value[17] != expected)
            Warn(field, "check_digit", "'" + value + "': the check character should be " + std::string(1, expected));
    }

private:
    void Warn(const LayoutField& field, const char* code, const std::string& message) {
        warnings_.push_back({field.name, code, message});
    }
    std::vector<CardWarning>& warnings_;
};

}  // namespace

const std::string* CardText::Find(const char* name) const {
    // The returned pointer refers into fields, so it is valid only while that vector is unchanged
    // and alive.
    for (const CardField& f : fields)
        if (std::strcmp(f.name, name) == 0) return &f.value;
    return nullptr;
}

char CheckCharacter(const std::string& number) {
    if (number.size() < 17 || !std::all_of(number.begin(), number.begin() + 17, IsDigit)) return 0;
    static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static const char kCheck[11] = {'1', '0', 'X', '9', '8', '7', '6', '5', '4', '3', '2'};
    // Each digit is multiplied by its weight and the sum modulo 11 picks the character. Seventeen
    // ones sum to 100, remainder 1, so the result is '0'.
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (number[i] - '0') * kWeights[i];
    return kCheck[sum % 11];
}

bool IsExistingDate(const std::string& s) {
    // With exactly eight digits ensured, the std::stoi calls below cannot throw.
    if (s.size() != 8 || !AllDigits(s)) return false;
    int year = std::stoi(s.substr(0, 4)), month = std::stoi(s.substr(4, 2)), day = std::stoi(s.substr(6, 2));
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    // 20240229 passes because 2024 is a leap year; 19000229 fails because 1900 divides by 100 but
    // not by 400.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

CardType CardTypeOf(const unsigned char* text) {
    switch (UnitAt(text, kCardTypeOffset)) {
        case u'I': return CardType::ForeignPermanent2017;
        case u'J': return CardType::HkMacaoTaiwan;
        case u'Y': return CardType::ForeignPermanent2023;
        default: break;
    }
    // Without a known type letter, the number decides: 18 characters starting with 9 in the ID
    // number's place mean the 2023 card. A resident card is what remains.
    const LayoutField& number = kForeignPermanent2023Number;
    if (LooksLikeForeignPermanent2023Number(FieldText(text, number.offset, number.bytes)))
        return CardType::ForeignPermanent2023;
    return CardType::Resident;
}

CardText DescribeCardText(const unsigned char* text) {
    CardText card;
    card.type = CardTypeOf(text);
    Checker checker(card.warnings);
    Layout layout = LayoutOf(card.type);
    for (std::size_t i = 0; i < layout.count; ++i) {
        const LayoutField& field = layout.fields[i];
        std::string value = FieldText(text, field.offset, field.bytes);
        checker.Check(field, value);
        card.fields.push_back({field.name, value});
        // The two name fields are added right after the code they derive from. An unknown code
        // adds neither and has already been warned of by Check.
        const Nationality* nationality = field.kind == FieldKind::Nationality ? FindNationality(value) : nullptr;
        if (nationality != nullptr) {
            card.fields.push_back({"nationality", nationality->chinese});
            card.fields.push_back({"nationality_english", nationality->english});
        }
    }
    if (layout.count == 0) {
        char base64[Base64EncodedBytes(kTextBlockBytes)];
        int n = Base64Encode(text, base64, static_cast<int>(kTextBlockBytes));
        card.rawTextBase64.assign(base64, static_cast<std::size_t>(n));
        const LayoutField& number = kForeignPermanent2023Number;
        std::string value = FieldText(text, number.offset, number.bytes);
        // With the layout unknown, these bytes are checked only if they have the number's shape.
        // The number is not added to fields, so a warning can name id_number while Find returns
        // null for it.
        if (LooksLikeForeignPermanent2023Number(value)) checker.CheckIdNumber(number, value);
    }
    return card;
}

}  // namespace kesto::cards
