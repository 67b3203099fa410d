// The layouts of the card text block: where each card type keeps each field. Every layout is
// one table, and each row is one field, so that a correction is one line. The simulator builds
// its cards from the same tables.
#pragma once

#include <cstddef>

namespace kesto::cards {

// The card's text block: 128 UCS-2LE code units, fields back to back, padded with spaces.
constexpr std::size_t kTextBlockBytes = 256;
// The one UCS-2 character that tells the card type: 'I', 'J', 'Y', anything else the resident card.
constexpr std::size_t kCardTypeOffset = 248;

enum class CardType { Resident, ForeignPermanent2017, HkMacaoTaiwan, ForeignPermanent2023 };

// What a field holds, and so how it is checked.
enum class FieldKind {
    Text,            // any text
    Digits,          // decimal digits (sex, nation, issue count, card version, authority code)
    Date,            // YYYYMMDD
    EndDate,         // YYYYMMDD, or a text such as 长期 for a card without end
    IdNumber,        // 18 characters with the MOD 11-2 check character
    HkMacaoTaiwanId, // an IdNumber that starts with 81, 82 or 83
    CardNumber,      // the 2017 foreign permanent residence card's number, 15 characters
    Nationality,     // three Latin letters, a code of the nationality table
};

// Fields every card of the type fills in; one that is empty is warned of.
constexpr bool kRequired = true;

struct LayoutField {
    std::size_t offset;  // bytes into the text block
    std::size_t bytes;   // twice the characters
    const char* name;    // the field's name in JSON and in the simulator's fixtures
    FieldKind kind;
    bool required = false;
};

// Resident identity card. Bytes 220-255 are reserved (the type character at 248 is a space).
inline constexpr LayoutField kResidentLayout[] = {
    {0, 30, "name", FieldKind::Text},
    {30, 2, "sex", FieldKind::Digits, kRequired},
    {32, 4, "nation", FieldKind::Digits, kRequired},
    {36, 16, "born", FieldKind::Date},
    {52, 70, "address", FieldKind::Text},
    {122, 36, "id_number", FieldKind::IdNumber},
    {158, 30, "authority", FieldKind::Text},
    {188, 16, "user_life_begin", FieldKind::Date},
    {204, 16, "user_life_end", FieldKind::EndDate, kRequired},
};

// Foreigner's permanent residence card, 2017 edition ("I"); bytes 250-255 are reserved.
inline constexpr LayoutField kForeignPermanent2017Layout[] = {
    {0, 120, "english_name", FieldKind::Text},
    {120, 2, "sex", FieldKind::Digits, kRequired},
    {122, 30, "card_number", FieldKind::CardNumber},
    {152, 6, "nationality_code", FieldKind::Nationality},
    {158, 30, "chinese_name", FieldKind::Text},
    {188, 16, "user_life_begin", FieldKind::Date},
    {204, 16, "user_life_end", FieldKind::EndDate, kRequired},
    {220, 16, "born", FieldKind::Date},
    {236, 4, "card_version", FieldKind::Digits},
    {240, 8, "authority_code", FieldKind::Digits},
};

// Residence permit for Hong Kong, Macao and Taiwan residents ("J"): the resident card's layout
// with bytes 32-35 reserved; bytes 242-247 and 250-255 are reserved.
inline constexpr LayoutField kHkMacaoTaiwanLayout[] = {
    {0, 30, "name", FieldKind::Text},
    {30, 2, "sex", FieldKind::Digits, kRequired},
    {36, 16, "born", FieldKind::Date},
    {52, 70, "address", FieldKind::Text},
    {122, 36, "id_number", FieldKind::HkMacaoTaiwanId},
    {158, 30, "authority", FieldKind::Text},
    {188, 16, "user_life_begin", FieldKind::Date},
    {204, 16, "user_life_end", FieldKind::EndDate, kRequired},
    {220, 18, "travel_permit_number", FieldKind::Text},
    {238, 4, "issue_count", FieldKind::Digits},
};

// Foreigner's permanent residence card, 2023 edition ("Y"): its layout is not known here, so
// its fields are not decoded. Its 18-digit number, starting with 9, sits where the resident
// card keeps the ID number.
inline constexpr LayoutField kForeignPermanent2023Number = {122, 36, "id_number", FieldKind::IdNumber};

struct Layout {
    const LayoutField* fields;
    std::size_t count;
};

// The fields a type's text block is decoded into; none for a type whose layout is not known.
constexpr Layout LayoutOf(CardType type) {
    switch (type) {
        case CardType::Resident: return {kResidentLayout, sizeof kResidentLayout / sizeof kResidentLayout[0]};
        case CardType::ForeignPermanent2017:
            return {kForeignPermanent2017Layout, sizeof kForeignPermanent2017Layout / sizeof kForeignPermanent2017Layout[0]};
        case CardType::HkMacaoTaiwan:
            return {kHkMacaoTaiwanLayout, sizeof kHkMacaoTaiwanLayout / sizeof kHkMacaoTaiwanLayout[0]};
        case CardType::ForeignPermanent2023: break;
    }
    return {nullptr, 0};
}

// The type character each type carries at kCardTypeOffset (the resident card: a space).
constexpr char16_t TypeCharacter(CardType type) {
    switch (type) {
        case CardType::ForeignPermanent2017: return u'I';
        case CardType::HkMacaoTaiwan: return u'J';
        case CardType::ForeignPermanent2023: return u'Y';
        case CardType::Resident: break;
    }
    return u' ';
}

// "resident", "foreign_permanent_2017", "hk_macao_taiwan", "foreign_permanent_2023".
constexpr const char* CardTypeName(CardType type) {
    switch (type) {
        case CardType::ForeignPermanent2017: return "foreign_permanent_2017";
        case CardType::HkMacaoTaiwan: return "hk_macao_taiwan";
        case CardType::ForeignPermanent2023: return "foreign_permanent_2023";
        case CardType::Resident: break;
    }
    return "resident";
}

}  // namespace kesto::cards
