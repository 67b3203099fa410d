// The card's text block read by its card type: the type, each field by name in UTF-8, and
// what looks wrong in it. Platform-free; the same reading serves kesto, the browser bridge and,
// through KestoCardText's one C export, other languages.
#pragma once

#include <string>
#include <vector>

#include "cards/card_layouts.h"

namespace kesto::cards {

struct CardField {
    const char* name;   // the layout's name, e.g. "english_name"
    std::string value;  // UTF-8, trailing spaces removed
};

// Something on the card that does not check out; never a reason to refuse the card.
struct CardWarning {
    const char* field;    // the field's name
    std::string code;     // "check_digit", "date", "prefix", "length", "nationality", "empty"
    std::string message;  // one English sentence
};

struct CardText {
    CardType type = CardType::Resident;
    std::vector<CardField> fields;       // in layout order; nationality follows nationality_code
    std::string rawTextBase64;           // the whole block, only for a type whose fields are not decoded
    std::vector<CardWarning> warnings;

    // The named field's value, or null when the card has no such field.
    const std::string* Find(const char* name) const;
};

// The card type of a 256-byte text block.
CardType CardTypeOf(const unsigned char* text);

// Reads a 256-byte text block.
CardText DescribeCardText(const unsigned char* text);

// ISO 7064 MOD 11-2 check character ('0'-'9' or 'X') of the first 17 characters, which must be
// digits; 0 when they are not.
char CheckCharacter(const std::string& number);

// True for a YYYYMMDD date that exists (years 0001-9999).
bool IsExistingDate(const std::string& date);

}  // namespace kesto::cards
