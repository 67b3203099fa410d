// A read's result as every transport shows it: the card's type and fields in UTF-8, named,
// in card order.
#pragma once

#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "cards/card_text.h"

namespace kesto_cli {

struct Field {
    const char* key;    // the JSON name: the record field's name in snake case
    const char* label;  // the table's label
    std::string value;  // UTF-8
    bool present;       // false: no such file (JSON null, table "-")
};

struct ReadView {
    ReadView() = default;
    ReadView(const ReadView&) = default;
    ReadView& operator=(const ReadView&) = default;
    ~ReadView();  // wipes the holder's text and photo from memory

    int port = 0;
    const char* cardType = "resident";  // CardTypeName's names
    std::vector<Field> fields;
    std::vector<kesto::cards::CardWarning> warnings;  // what in the card text does not check out
    bool embedPhoto = false;     // --embed-photo: the JSON has photo_base64
    bool photoEmbedded = false;  // false: photo_base64 is null
    std::string photoBase64;
};

// The nine text fields, trailing white space removed, and the photo file's path. The Reserved
// field is always zero and is not shown.
std::vector<Field> RecordFields(const IdentityRecord& record);

// The fields shown for a card: the record's where it holds the card's layout (all of the
// resident card, the residence permit's shared fields, so the presentation options apply to
// them), the card text's otherwise; the record's photo file last.
std::vector<Field> CardFields(const IdentityRecord& record, const kesto::cards::CardText& card);

// One text slot of the record: up to its first zero byte, never past the slot.
std::string SlotText(const char* slot, std::size_t size);

}  // namespace kesto_cli
