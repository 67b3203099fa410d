// Pictures for the conversion tests, made in code: BMP files written byte by byte here (not
// by the library), and a reader of the library's in-memory images to compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kesto_test {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A picture as its colours, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;
    Rgba At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Smooth colours that differ in every channel, so a swapped channel or row shows.
Picture Gradient(int width, int height, bool withAlpha = false);
Picture Filled(int width, int height, Rgba colour);

// How a BMP file stores its pixels.
struct BmpKind {
    int bits;                       // 1, 4, 8, 16, 24 or 32
    std::uint32_t compression = 0;  // 0 plain, 3 bit fields
    std::uint32_t headerBytes = 40; // 40 or 108
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha (bit fields)
    bool topDown = false;
};

// A BMP of a truecolour picture in that kind (16, 24 or 32 bits).
std::string MakeBmp(const Picture& picture, const BmpKind& kind);
// A BMP of palette indexes (1, 4 or 8 bits), coloursUsed written as the palette's size.
std::string MakeIndexedBmp(int bits, int width, int height, const std::vector<Rgba>& palette,
                           const std::vector<std::uint8_t>& indexes, bool topDown = false);

// A PNG of the picture, RGB or RGBA, with 8 or 16 bits a channel (stored, not compressed).
std::string MakePng(const Picture& picture, bool withAlpha, int bitsPerChannel);

// The colour of one pixel of an in-memory image (any layout the library holds).
Rgba PixelAt(const kesto::platform::Bitmap& bitmap, int x, int y);

// Mean and largest difference of the colour channels between a decoded image and a picture.
struct Difference {
    double mean;
    int largest;
};
Difference Compare(const kesto::platform::Bitmap& decoded, const Picture& expected, bool withAlpha = false);

// The magic bytes a file starts with: "jpeg", "png", "bmp", "" for none of them or no file.
std::string FileKind(const std::string& path);

// Names in a directory, sorted.
std::vector<std::string> DirectoryEntries(const std::string& path);

}  // namespace kesto_test
