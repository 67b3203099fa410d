#include "output/record_view.h"

#include <algorithm>
#include <cstring>

#include "system/platform.h"
#include "system/wipe.h"

namespace kesto_cli {

namespace {
// The card pads short values with spaces; GBK's second bytes never fall in this range.
std::string TrimTrailingWhiteSpace(std::string text) {
    std::size_t end = text.find_last_not_of(" \t\r\n\v\f");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

template <std::size_t N>
Field TextField(const char* key, const char* label, const char (&slot)[N]) {
    // The slot is cut at its first zero, trimmed while still in GBK, and only then converted. A
    // slot holding "AB", two spaces and zeros gives "AB"; one of spaces alone gives an empty value
    // that is still marked present.
    return {key, label, GbkToUtf8(TrimTrailingWhiteSpace(SlotText(slot, N))), true};
}

struct Label {
    const char* key;
    const char* label;
};
// The table's labels of the fields only the card text gives.
const Label kCardTextLabels[] = {
    {"name", "Name"},
    {"sex", "Sex"},
    {"born", "Born"},
    {"user_life_begin", "Valid from"},
    {"user_life_end", "Valid to"},
    {"english_name", "English name"},
    {"chinese_name", "Chinese name"},
    {"card_number", "Card number"},
    {"nationality_code", "Nationality code"},
    {"nationality", "Nationality"},
    {"nationality_english", "Nationality (English)"},
    {"card_version", "Card version"},
    {"authority_code", "Authority code"},
    {"travel_permit_number", "Travel permit"},
    {"issue_count", "Issue count"},
    {"raw_text_base64", "Text block (Base64)"},
};

const char* LabelOf(const char* key) {
    for (const Label& l : kCardTextLabels)
        if (std::strcmp(l.key, key) == 0) return l.label;
    // A key without an entry serves as its own label. Field keeps these pointers without copying
    // the text, so key must outlive the field.
    return key;
}

// A field that only the card text gives.
Field CardTextField(const char* key, const std::string& value) { return {key, LabelOf(key), value, true}; }

}  // namespace

std::string SlotText(const char* slot, std::size_t size) {
    const void* zero = std::memchr(slot, '\0', size);
    // With size 4, "AB" and two zeros give 2 characters; four letters without a zero give all 4.
    std::size_t n = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - slot) : size;
    return std::string(slot, n);
}

std::vector<Field> CardFields(const IdentityRecord& record, const kesto::cards::CardText& card) {
    using kesto::cards::CardType;
    std::vector<Field> fields = RecordFields(record);
    // Copied before pop_back, so clearing the list below cannot lose it.
    Field photo = fields.back();
    fields.pop_back();
    switch (card.type) {
        case CardType::Resident: break;
        case CardType::HkMacaoTaiwan:
            // The record holds the resident layout's fields; the permit's own follow them.
            fields.erase(std::remove_if(fields.begin(), fields.end(),
                                        [](const Field& f) { return std::strcmp(f.key, "nation") == 0; }),
                         fields.end());
            // A key the card text lacks is skipped, so its row is absent rather than empty.
            for (const char* key : {"travel_permit_number", "issue_count"})
                if (const std::string* value = card.Find(key)) fields.push_back(CardTextField(key, *value));
            break;
        case CardType::ForeignPermanent2017:
            fields.clear();
            for (const kesto::cards::CardField& f : card.fields) fields.push_back(CardTextField(f.name, f.value));
            break;
        case CardType::ForeignPermanent2023:
            fields.clear();
            fields.push_back(CardTextField("raw_text_base64", card.rawTextBase64));
            break;
    }
    fields.push_back(photo);
    return fields;
}

std::vector<Field> RecordFields(const IdentityRecord& r) {
    // The path is neither trimmed nor converted from GBK like the text slots; it goes through
    // PathToUtf8, and an empty one marks the field as not present.
    std::string photo = SlotText(r.PhotoFileName, sizeof r.PhotoFileName);
    return {
        TextField("name", "Name", r.Name),
        TextField("sex", "Sex", r.Sex),
        TextField("nation", "Nation", r.Nation),
        TextField("born", "Born", r.Born),
        TextField("address", "Address", r.Address),
        TextField("id_number", "ID number", r.IdNumber),
        TextField("authority", "Authority", r.Authority),
        TextField("user_life_begin", "Valid from", r.UserLifeBegin),
        TextField("user_life_end", "Valid to", r.UserLifeEnd),
        {"photo_file_name", "Photo file", PathToUtf8(photo), !photo.empty()},
    };
}

ReadView::~ReadView() {
    for (Field& f : fields) Wipe(f.value);
    for (kesto::cards::CardWarning& w : warnings) Wipe(w.message);
    Wipe(photoBase64);
}

}  // namespace kesto_cli
