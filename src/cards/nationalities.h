// The nationality and region codes that the foreign permanent residence card carries.
#pragma once

#include <string>

namespace kesto::cards {

struct Nationality {
    const char* code;     // three upper-case Latin letters
    const char* chinese;  // UTF-8
    const char* english;
};

// The table's row for a code, or null for a code it does not hold.
const Nationality* FindNationality(const std::string& code);

}  // namespace kesto::cards
