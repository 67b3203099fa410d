#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace kesto::platform {

namespace {
// One iconv descriptor per direction, opened on first use and kept: opening one costs more
// than converting a field. A conversion holds the descriptor's lock, as iconv keeps state.
class Converter {
public:
    Converter(const char* to, const char* from) : to_(to), from_(from) {}
    ~Converter() {
        if (cd_ != Closed()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts into out[0, capacity), putting replacement for every unit the target cannot
    // take, until the input ends or out is full; returns the bytes written.
    std::size_t ConvertInto(const char* input, std::size_t inputBytes, std::size_t unitBytes, char* out,
                            std::size_t capacity, char replacement = '?') {
        if (inputBytes == 0 || capacity == 0) return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (cd_ == Closed()) cd_ = iconv_open(to_, from_);
        if (cd_ == Closed()) return 0;
        // Back to the initial state only after a conversion that stopped part-way: a whole one
        // leaves the descriptor there already.
        if (stopped_) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        stopped_ = false;
        char* in = const_cast<char*>(input);
        std::size_t inLeft = inputBytes;
        char* dst = out;
        std::size_t dstLeft = capacity;
        while (inLeft > 0 && dstLeft > 0) {
            std::size_t r = iconv(cd_, &in, &inLeft, &dst, &dstLeft);
            if (r != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) {
                stopped_ = true;
                break;
            }
            // Unmappable or invalid input: one replacement for one source unit.
            *dst++ = replacement;
            --dstLeft;
            std::size_t skip = inLeft < unitBytes ? inLeft : unitBytes;
            in += skip;
            inLeft -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return static_cast<std::size_t>(dst - out);
    }

    // The whole conversion, however long, as a string.
    std::string Convert(const char* input, std::size_t inputBytes, std::size_t unitBytes, char replacement = '?') {
        // Every unit gives at most four bytes (UTF-8 of a BMP unit takes three, GBK two).
        std::string out(inputBytes / unitBytes * 4 + 4, '\0');
        out.resize(ConvertInto(input, inputBytes, unitBytes, &out[0], out.size(), replacement));
        return out;
    }

private:
    static iconv_t Closed() { return reinterpret_cast<iconv_t>(-1); }
    const char* to_;
    const char* from_;
    std::mutex mutex_;
    iconv_t cd_ = Closed();
    bool stopped_ = false;  // the last conversion ended with input left: the state is reset first
};

Converter g_ucs2ToGbk("CP936", "UCS-2LE");
Converter g_gbkToUtf8("UTF-8", "CP936");

// Windows' code page 936 puts the Private Use Area U+E000-U+E864 onto GBK's user-defined
// areas and onto GBK codes that have no character of their own, and U+F8F5 onto the single
// byte 0xFF; iconv's CP936 turns them into '?'. Each run lies within one lead byte: unit
// first + k becomes code + k.
struct PrivateUseRun {
    std::uint16_t first, last, code;
};
constexpr PrivateUseRun kPrivateUseRuns[] = {
    // User-defined area AAA1-AFFE, F8A1-FEFE: 94 codes a row.
    {0xE000, 0xE05D, 0xAAA1}, {0xE05E, 0xE0BB, 0xABA1}, {0xE0BC, 0xE119, 0xACA1},
    {0xE11A, 0xE177, 0xADA1}, {0xE178, 0xE1D5, 0xAEA1}, {0xE1D6, 0xE233, 0xAFA1},
    {0xE234, 0xE291, 0xF8A1}, {0xE292, 0xE2EF, 0xF9A1}, {0xE2F0, 0xE34D, 0xFAA1},
    {0xE34E, 0xE3AB, 0xFBA1}, {0xE3AC, 0xE409, 0xFCA1}, {0xE40A, 0xE467, 0xFDA1},
    {0xE468, 0xE4C5, 0xFEA1},
    // User-defined area A140-A7A0: 96 codes a row, 0x7F skipped.
    {0xE4C6, 0xE504, 0xA140}, {0xE505, 0xE525, 0xA180}, {0xE526, 0xE564, 0xA240},
    {0xE565, 0xE585, 0xA280}, {0xE586, 0xE5C4, 0xA340}, {0xE5C5, 0xE5E5, 0xA380},
    {0xE5E6, 0xE624, 0xA440}, {0xE625, 0xE645, 0xA480}, {0xE646, 0xE684, 0xA540},
    {0xE685, 0xE6A5, 0xA580}, {0xE6A6, 0xE6E4, 0xA640}, {0xE6E5, 0xE705, 0xA680},
    {0xE706, 0xE744, 0xA740}, {0xE745, 0xE765, 0xA780},
    // GBK codes without a character of their own.
    {0xE766, 0xE76B, 0xA2AB}, {0xE76C, 0xE76D, 0xA2E3}, {0xE76E, 0xE76F, 0xA2EF},
    {0xE770, 0xE771, 0xA2FD}, {0xE772, 0xE77C, 0xA4F4}, {0xE77D, 0xE784, 0xA5F7},
    {0xE785, 0xE78C, 0xA6B9}, {0xE78D, 0xE793, 0xA6D9}, {0xE794, 0xE795, 0xA6EC},
    {0xE796, 0xE796, 0xA6F3}, {0xE797, 0xE79F, 0xA6F6}, {0xE7A0, 0xE7AE, 0xA7C2},
    {0xE7AF, 0xE7BB, 0xA7F2}, {0xE7BC, 0xE7C6, 0xA896}, {0xE7C7, 0xE7C7, 0xA8BC},
    {0xE7C8, 0xE7C8, 0xA8BF}, {0xE7C9, 0xE7CC, 0xA8C1}, {0xE7CD, 0xE7E1, 0xA8EA},
    {0xE7E2, 0xE7E2, 0xA958}, {0xE7E3, 0xE7E3, 0xA95B}, {0xE7E4, 0xE7E6, 0xA95D},
    {0xE7E7, 0xE7F3, 0xA989}, {0xE7F4, 0xE800, 0xA997}, {0xE801, 0xE80F, 0xA9F0},
    {0xE810, 0xE814, 0xD7FA}, {0xE815, 0xE843, 0xFE50}, {0xE844, 0xE864, 0xFE80},
};

constexpr std::uint16_t kPrivateUseSingleByte = 0xF8F5;

// Puts the bytes of a private-use unit that code page 936 maps into out; returns how many (0
// for any other unit).
std::size_t AppendPrivateUse(std::uint16_t unit, char out[2]) {
    if (unit < kPrivateUseRuns[0].first) return 0;  // nearly every unit: no scan
    if (unit == kPrivateUseSingleByte) {
        out[0] = '\xFF';
        return 1;
    }
    for (const PrivateUseRun& run : kPrivateUseRuns) {
        if (unit < run.first || unit > run.last) continue;
        unsigned code = run.code + (unit - run.first);
        out[0] = static_cast<char>(code >> 8);
        out[1] = static_cast<char>(code & 0xFF);
        return 2;
    }
    return 0;
}

// Whether a unit may be one that code page 936 maps from the Private Use Area.
bool MaybePrivateUse(std::uint16_t unit) {
    return unit >= kPrivateUseRuns[0].first &&
           (unit <= kPrivateUseRuns[sizeof kPrivateUseRuns / sizeof kPrivateUseRuns[0] - 1].last || unit == kPrivateUseSingleByte);
}

bool IsLeadByte(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

bool IsTrailByte(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// The private-use unit that code page 936 maps onto the GBK code; 0 for any other code.
std::uint16_t PrivateUseUnit(unsigned code) {
    if (code == 0xFF) return kPrivateUseSingleByte;
    for (const PrivateUseRun& run : kPrivateUseRuns)
        if (code >= run.code && code <= static_cast<unsigned>(run.code + (run.last - run.first)))
            return static_cast<std::uint16_t>(run.first + (code - run.code));
    return 0;
}

void AppendUtf8(std::uint16_t unit, std::string* out) {  // a unit of U+0800 or above
    out->push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out->push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}
}  // namespace

void WideToAnsi(const std::uint16_t* source, char* destination, int destinationBytes) {
    if (destinationBytes <= 0) return;
    // Converted only as far as the destination can show: one byte beyond it tells whether the
    // last character fits whole. A record field's text fits on the stack.
    const std::size_t capacity = static_cast<std::size_t>(destinationBytes) + 2;
    char onStack[256];
    std::string onHeap;
    char* text = onStack;
    if (capacity > sizeof onStack) {
        onHeap.resize(capacity);
        text = &onHeap[0];
    }
    std::size_t used = 0;
    std::size_t pending = 0;  // units not yet converted, ending before source[units]
    std::size_t units = 0;
    auto flush = [&]() {
        used += g_ucs2ToGbk.ConvertInto(reinterpret_cast<const char*>(source + units - pending), pending * 2, 2,
                                        text + used, capacity - used);
        pending = 0;
    };
    // Nearly every field has no private-use unit: its units up to the first such one (or the
    // end) go to the converter at once.
    for (;;) {
        std::size_t run = 0;
        while (source[units + run] != 0 && !MaybePrivateUse(source[units + run])) ++run;
        units += run;
        pending += run;
        if (source[units] == 0) break;
        flush();
        if (used >= capacity) break;
        char privateUse[2];
        std::size_t n = AppendPrivateUse(source[units], privateUse);
        ++units;
        if (n == 0) {
            ++pending;
            continue;
        }
        for (std::size_t i = 0; i < n && used < capacity; ++i) text[used++] = privateUse[i];
    }
    flush();
    if (used < capacity) text[used++] = '\0';
    // What fits, and never the first half of a double-byte character, as Windows does; a text
    // that fits whole needs no look at its characters.
    std::size_t n = used <= static_cast<std::size_t>(destinationBytes) ? used : 0;
    while (n < used && used > static_cast<std::size_t>(destinationBytes)) {
        std::size_t length = IsLeadByte(text[n]) && n + 1 < used ? 2 : 1;
        if (n + length > static_cast<std::size_t>(destinationBytes)) break;
        n += length;
    }
    std::memcpy(destination, text, n);
}

std::string PathText(const std::string& ansiText) {
    // User-defined characters go back to the units the record conversion took them from, so
    // that names differing only in them stay apart; what still cannot be converted becomes '_'.
    std::string out;
    std::size_t pending = 0;  // bytes not yet converted, ending before ansiText[i]
    std::size_t i = 0;
    auto flush = [&]() {
        out += g_gbkToUtf8.Convert(ansiText.data() + i - pending, pending, 1, '_');
        pending = 0;
    };
    while (i < ansiText.size()) {
        bool pair = i + 1 < ansiText.size() && IsLeadByte(ansiText[i]) && IsTrailByte(ansiText[i + 1]);
        unsigned code = pair ? (static_cast<unsigned char>(ansiText[i]) << 8) | static_cast<unsigned char>(ansiText[i + 1])
                             : static_cast<unsigned char>(ansiText[i]);
        std::uint16_t unit = pair || code == 0xFF ? PrivateUseUnit(code) : 0;
        std::size_t n = pair ? 2 : 1;
        if (unit == 0) {
            pending += n;
            i += n;
            continue;
        }
        flush();
        AppendUtf8(unit, &out);
        i += n;
    }
    flush();
    return out;
}

}  // namespace kesto::platform
