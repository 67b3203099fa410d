#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace kesto::platform {

namespace {
// Converts with iconv, putting '?' for every unit the target cannot take; returns the bytes.
std::string Convert(const char* to, const char* from, const char* input, std::size_t inputBytes,
                    std::size_t unitBytes) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    char* in = const_cast<char*>(input);
    std::size_t inLeft = inputBytes;
    std::vector<char> buffer(inputBytes * 4 + 8);
    while (inLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer.data(), dst);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Unmappable or invalid input: one replacement for one source unit.
            out.push_back('?');
            std::size_t skip = inLeft < unitBytes ? inLeft : unitBytes;
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}
}  // namespace

void WideToAnsi(const std::uint16_t* source, char* destination, int destinationBytes) {
    if (destinationBytes <= 0) return;
    std::size_t units = 0;
    while (source[units] != 0) ++units;
    std::string text = Convert("CP936", "UCS-2LE", reinterpret_cast<const char*>(source), units * 2, 2);
    text.push_back('\0');
    std::size_t n = text.size() < static_cast<std::size_t>(destinationBytes) ? text.size()
                                                                            : static_cast<std::size_t>(destinationBytes);
    std::memcpy(destination, text.data(), n);
}

std::string PathText(const std::string& ansiText) {
    return Convert("UTF-8", "CP936", ansiText.data(), ansiText.size(), 1);
}

}  // namespace kesto::platform
