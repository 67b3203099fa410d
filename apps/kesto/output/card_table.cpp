#include "output/card_table.h"

#include <algorithm>
#include <cstring>

namespace kesto_cli {

namespace {
// The card's text as a terminal shows it harmlessly: C0 controls and DEL as \xNN, C1 controls
// (UTF-8 C2 80-9F) as \uNNNN, so no escape sequence reaches the terminal and no line break
// makes a row of its own. The JSON output escapes them itself.
std::string Visible(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            shown += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        } else if (c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
            unsigned char d = static_cast<unsigned char>(text[++i]);
            shown += {'\\', 'u', '0', '0', hex[d >> 4], hex[d & 15]};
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
