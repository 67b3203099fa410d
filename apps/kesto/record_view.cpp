/*
 * Turns the fixed-size GBK slots of a card record into labelled UTF-8 fields and prints them as an
 * aligned table. A text slot is first cut at its zero byte, then trimmed, then converted, so
 * padding never reaches the output.
 */
#include "record_view.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace kesto_cli {

namespace {
// The card pads short values with spaces; GBK's second bytes never fall in this range.
std::string TrimTrailingWhiteSpace(std::string text) {
    // For "AB  " end is 1 and the text is cut from index 2; a slot of white space alone gives
    // npos, and erasing from 0 leaves it empty.
    std::size_t end = text.find_last_not_of(" \t\r\n\v\f");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// N comes from the array's own type, so the size passed to SlotText always matches the slot.
template <std::size_t N>
Field TextField(const char* key, const char* label, const char (&slot)[N]) {
    return {key, label, GbkToUtf8(TrimTrailingWhiteSpace(SlotText(slot, N))), true};
}
}  // namespace

std::string SlotText(const char* slot, std::size_t size) {
    const void* zero = std::memchr(slot, '\0', size);
    // A slot filled to its last byte has no zero, and then its whole size is the length.
    std::size_t n = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - slot) : size;
    return std::string(slot, n);
}

std::vector<Field> RecordFields(const IdentityRecord& r) {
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

void WriteTable(const ReadView& view, std::ostream& out) {
    // The port row is not among the fields, so its 11 characters set the least width: "Name" is
    // then followed by 11 + 2 - 4 = 9 spaces. As the width is the longest label, this count cannot
    // go below 2.
    std::size_t width = std::strlen("Reader port");
    for (const Field& f : view.fields) width = std::max(width, std::strlen(f.label));
    auto row = [&](const char* label, const std::string& value) {
        out << label << std::string(width + 2 - std::strlen(label), ' ') << value << "\n";
    };
    row("Reader port", std::to_string(view.port));
    for (const Field& f : view.fields) row(f.label, f.present ? f.value : "-");
}

}  // namespace kesto_cli
