/*
 * Walks GBK text from its first byte, since the same byte value can be a whole character or the
 * second half of one. Both scans advance by GbkCharBytes, so they never stop inside a pair.
 */
#include "photo/gbk_text.h"

namespace kesto {

namespace {
bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }
bool IsWhiteSpace(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }
}  // namespace

std::size_t GbkCharBytes(const std::string& text, std::size_t i) {
    if (i + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[i])) &&
        IsTrailByte(static_cast<unsigned char>(text[i + 1])))
        return 2;
    // A lead byte that ends the text or has no valid trail byte counts as one byte, so the scans
    // still move forward.
    return 1;
}

std::string TrimTrailingWhiteSpace(const std::string& text) {
    std::size_t keep = 0;  // end of the last character that is not white space
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = GbkCharBytes(text, i);
        if (n == 2 || !IsWhiteSpace(static_cast<unsigned char>(text[i]))) keep = i + n;
        i += n;
    }
    return text.substr(0, keep);
}

std::size_t FindLastSingleByte(const std::string& text, char c) {
    std::size_t found = std::string::npos;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = GbkCharBytes(text, i);
        if (n == 1 && text[i] == c) found = i;
        i += n;
    }
    return found;
}

}  // namespace kesto
