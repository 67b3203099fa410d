/*
 * Decodes one UTF-8 sequence per pass, from lead byte through continuation bytes to range checks,
 * and appends one 16-bit unit for each character it accepts.
 */
#include "ucs2.h"

#include <cstdio>

namespace kesto::sim {

// A refusal leaves the characters decoded so far in out, so callers must go by the return value.
// On success problem is not touched.
bool Utf8ToUcs2(const std::string& text, std::u16string& out, std::string& problem) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        unsigned long code = 0;
        int extra = 0;
        // The smallest code point that needs this sequence length; the bytes C1 81 decode to 0x41,
        // below 0x80, and are refused as overlong.
        unsigned long least = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            extra = 3;
            least = 0x10000;
        } else {
            problem = "not valid UTF-8";
            return false;
        }
        // Keeps the loop below from indexing past the end of text.
        if (i + static_cast<std::size_t>(extra) >= text.size() && extra > 0) {
            problem = "not valid UTF-8 (text ends inside a character)";
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                problem = "not valid UTF-8";
                return false;
            }
            // Each continuation byte adds six bits: E9 95 BF goes 0x9, 0x255, 0x957F.
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least) {
            problem = "not valid UTF-8 (overlong sequence)";
            return false;
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            problem = "not valid UTF-8 (surrogate code point)";
            return false;
        }
        // One unit has to hold the whole character, as no surrogate pairs are written.
        if (code > 0xFFFF) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "character U+%lX lies outside the Basic Multilingual Plane", code);
            problem = buffer;
            return false;
        }
        if (code < 0x20 || code == 0x7F) {
            problem = "control character in the text";
            return false;
        }
        out.push_back(static_cast<char16_t>(code));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace kesto::sim
