#include "output/card_table.h"

#include <algorithm>
#include <cstring>

namespace kesto_cli {

namespace {
// The invisible characters that reorder or hide what follows them (bidi controls, zero-width
// characters, line and paragraph separators, the byte order mark), by their code point.
bool IsFormatControl(char32_t c) {
    return c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

// The code point of the UTF-8 sequence at text[i] and its length; 0 bytes when it is none.
char32_t Decode(const std::string& text, std::size_t i, std::size_t& length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return length = 0, 0;
    char32_t code = c & (0x3f >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xc0) != 0x80) return length = 0, 0;
        code = (code << 6) | (d & 0x3f);
    }
    return code;
}

// The card's text as a terminal shows it harmlessly: C0 controls and DEL as \xNN, C1 controls
// and the format controls above as \uNNNN, so no escape sequence reaches the terminal, no line
// break makes a row of its own and nothing turns the rest of a row around. Field and warning
// rows alike; the JSON output escapes controls itself.
std::string Visible(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = c >= 0x80 ? Decode(text, i, length) : 0;
        if (c < 0x20 || c == 0x7f) {
            shown += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        } else if (length > 0 && ((code >= 0x80 && code <= 0x9f) || IsFormatControl(code))) {
            shown += {'\\', 'u', hex[code >> 12], hex[(code >> 8) & 15], hex[(code >> 4) & 15], hex[code & 15]};
            i += length - 1;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}
}  // namespace

void WriteTable(const ReadView& view, std::ostream& out) {
    std::size_t width = std::strlen("Reader port");
    for (const Field& f : view.fields) width = std::max(width, std::strlen(f.label));
    auto row = [&](const char* label, const std::string& value) {
        out << label << std::string(width + 2 - std::strlen(label), ' ') << Visible(value) << "\n";
    };
    row("Reader port", std::to_string(view.port));
    row("Card type", view.cardType);
    for (const Field& f : view.fields) row(f.label, f.present ? f.value : "-");
    for (const kesto::cards::CardWarning& w : view.warnings) row("Warning", std::string(w.field) + ": " + w.message);
}

}  // namespace kesto_cli
