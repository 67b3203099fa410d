// A read's result as kesto shows it: the record's fields in UTF-8, named, in record order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"

namespace kesto_cli {

struct Field {
    const char* key;    // the JSON name: the record field's name in snake case
    const char* label;  // the table's label
    std::string value;  // UTF-8
    bool present;       // false: no such file (JSON null, table "-")
};

struct ReadView {
    int port = 0;
    std::vector<Field> fields;
    bool embedPhoto = false;     // --embed-photo: the JSON has photo_base64
    bool photoEmbedded = false;  // false: photo_base64 is null
    std::string photoBase64;
};

// The nine text fields, trailing white space removed, and the photo file's path. The Reserved
// field is always zero and is not shown.
std::vector<Field> RecordFields(const IdentityRecord& record);

// One text slot of the record: up to its first zero byte, never past the slot.
std::string SlotText(const char* slot, std::size_t size);

// Writes the view as an aligned two-column table.
void WriteTable(const ReadView& view, std::ostream& out);

}  // namespace kesto_cli
