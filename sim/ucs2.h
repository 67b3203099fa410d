// UTF-8 text to the card's UCS-2 code units.
#pragma once

#include <string>

namespace kesto::sim {

// Decodes UTF-8 into UCS-2 code units. Refuses malformed or overlong sequences, surrogate
// code points, characters outside the Basic Multilingual Plane and control characters
// (below U+0020, and U+007F); on refusal returns false and says why in problem.
bool Utf8ToUcs2(const std::string& text, std::u16string& out, std::string& problem);

}  // namespace kesto::sim
