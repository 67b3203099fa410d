/*
 * Turns UTF-8 text into the byte strings that tests compare against. Gbk hands the work to the
 * system, code page calls on Windows and iconv elsewhere, while Ucs2 decodes the bytes by hand and
 * needs no platform call. Both throw std::runtime_error for text they refuse, and neither keeps
 * state between calls.
 */
#include "support/gbk_text.h"

#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace kesto_test {

std::string Gbk(const std::string& utf8) {
    // MultiByteToWideChar fails on a length of 0, which would be reported below as invalid UTF-8.
    if (utf8.empty()) return std::string();
#ifdef _WIN32
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
    if (units <= 0) throw std::runtime_error("invalid UTF-8 in a test text");
    std::vector<wchar_t> wide(units);
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    BOOL defaulted = FALSE;
    int bytes = WideCharToMultiByte(936, 0, wide.data(), units, nullptr, 0, nullptr, &defaulted);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(936, 0, wide.data(), units, &out[0], bytes, nullptr, &defaulted);
    if (defaulted) throw std::runtime_error("a test text has a character GBK lacks");
    return out;
#else
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no UTF-8 to CP936 converter");
    std::string in = utf8;
    // GBK takes at most two bytes for a character, so twice the input length cannot run out.
    std::vector<char> buffer(in.size() * 2 + 4);
    char* src = &in[0];
    std::size_t srcLeft = in.size();
    char* dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    std::size_t result = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("a test text has a character GBK lacks");
    // iconv has moved dst just past the last byte written, so it marks the end of the result.
    return std::string(buffer.data(), dst);
#endif
}

std::string Ucs2(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned int cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else throw std::runtime_error("a test text outside the Basic Multilingual Plane");
        if (i + extra >= utf8.size()) throw std::runtime_error("truncated UTF-8 in a test text");
        // Each following byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D and is stored low
        // byte first as 2D 4E.
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(static_cast<char>(cp & 0xFF));
        out.push_back(static_cast<char>(cp >> 8));
        i += 1 + extra;
    }
    return out;
}

}  // namespace kesto_test
