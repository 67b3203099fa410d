/*
 * Reads binary PPM pictures into 8-bit RGB and writes RGB pictures as 24-bit BMP files in memory.
 * ParsePpm reads the header numbers in order with one shared position, checks them, and then
 * scales the samples to 0-255. EncodeBmp24 appends the headers and the pixel rows to one byte
 * vector, so the order of its calls is the file format itself.
 */
#include "picture.h"

#include <cstdint>

namespace kesto::sim {

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and '#' comments, then reads one decimal number of at most 5 digits.
bool ReadHeaderNumber(const std::vector<unsigned char>& bytes, std::size_t& at, int& value) {
    // Goes round again after a comment, since more white space or another comment may follow it.
    for (;;) {
        while (at < bytes.size() && IsSpace(bytes[at])) ++at;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
            continue;
        }
        break;
    }
    int digits = 0;
    value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
        // Five digits keep the value at 99999 or less, so it cannot overflow; the range is judged
        // by ParsePpm.
        if (++digits > 5) return false;
        value = value * 10 + (bytes[at] - '0');
        ++at;
    }
    return digits > 0;
}

// Low byte first on any machine, as BMP requires.
void PutLe16(std::vector<unsigned char>& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void PutLe32(std::vector<unsigned char>& out, std::uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

}  // namespace

bool ParsePpm(const std::vector<unsigned char>& bytes, Picture& picture, std::string& problem) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        problem = "not a binary PPM picture (P6)";
        return false;
    }
    std::size_t at = 2;
    int width = 0, height = 0, maxval = 0;
    // The numbers must be read in this order, each from where the last one ended. White space must
    // follow the third, or the samples have no clear start.
    if (!ReadHeaderNumber(bytes, at, width) || !ReadHeaderNumber(bytes, at, height) ||
        !ReadHeaderNumber(bytes, at, maxval) || at >= bytes.size() || !IsSpace(bytes[at])) {
        problem = "damaged PPM header";
        return false;
    }
    ++at;  // the single white-space byte before the samples
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
        problem = "PPM picture size out of range (1 to 4096 pixels a side)";
        return false;
    }
    if (maxval < 1 || maxval > 255) {
        problem = "PPM maximum sample value must be 1 to 255";
        return false;
    }
    std::size_t samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // The match must be exact, so bytes after the samples are refused as well as missing ones.
    if (bytes.size() - at != samples) {
        problem = "PPM sample data does not match the picture size";
        return false;
    }
    picture.width = width;
    picture.height = height;
    // From here on the caller's picture is changed. A sample above the maximum still returns false
    // and leaves it partly filled; PutPhoto passes a local one and drops it.
    picture.rgb.assign(samples, 0);
    for (std::size_t i = 0; i < samples; ++i) {
        unsigned v = bytes[at + i];
        if (v > static_cast<unsigned>(maxval)) {
            problem = "PPM sample above the maximum value";
            return false;
        }
        // Adding half of maxval rounds to the nearest: 50 of 100 gives (12750 + 50) / 100 = 128.
        // With maxval 255 samples stay as they are.
        picture.rgb[i] = static_cast<unsigned char>((v * 255 + static_cast<unsigned>(maxval) / 2) / maxval);
    }
    return true;
}

std::vector<unsigned char> EncodeBmp24(const Picture& picture) {
    // BMP rows end on a multiple of 4 bytes: 102 pixels take 306 bytes, so (306 + 3) & ~3 = 308.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(picture.width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(picture.height);
    const std::uint32_t headerBytes = 14 + 40;
    std::vector<unsigned char> out;
    out.reserve(headerBytes + imageBytes);
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, headerBytes + imageBytes);
    PutLe32(out, 0);  // two reserved words
    // Where the pixels start: right after the 14-byte file header and the 40-byte info header, as
    // there is no palette.
    PutLe32(out, headerBytes);
    PutLe32(out, 40);
    PutLe32(out, static_cast<std::uint32_t>(picture.width));
    PutLe32(out, static_cast<std::uint32_t>(picture.height));  // positive: bottom-up
    PutLe16(out, 1);                                           // planes
    PutLe16(out, 24);                                          // bits per pixel
    PutLe32(out, 0);                                           // BI_RGB
    PutLe32(out, imageBytes);
    PutLe32(out, 3780);  // 96 dots per inch, in pixels per metre
    PutLe32(out, 3780);
    PutLe32(out, 0);
    PutLe32(out, 0);
    // Starts with the last row, to match the positive height in the header.
    for (int y = picture.height - 1; y >= 0; --y) {
        const unsigned char* row = &picture.rgb[static_cast<std::size_t>(y) * picture.width * 3];
        for (int x = 0; x < picture.width; ++x) {
            // BMP stores blue, green, red, while the picture holds red first.
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3 + 0]);
        }
        // Fills the row up to rowBytes; a width of 102 needs 2 zero bytes.
        for (std::uint32_t pad = static_cast<std::uint32_t>(picture.width) * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}

}  // namespace kesto::sim
