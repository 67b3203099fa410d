// Pictures in memory (8-bit RGB, top row first) and the two file formats the stand-ins use:
// binary PPM (P6) for the fixture's photo, 24-bit BMP for the decoder's output.
#pragma once

#include <string>
#include <vector>

namespace kesto::sim {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // width * height * 3 bytes, rows top-down, R G B
};

// Largest PPM side the simulator accepts; a card photo is far smaller.
constexpr int kMaxPictureSide = 4096;

// Parses a binary PPM (P6, maxval 1-255, '#' comments in the header). On failure returns false
// and says why in problem.
bool ParsePpm(const std::vector<unsigned char>& bytes, Picture& picture, std::string& problem);

// The bytes of a 24-bit BMP file (BITMAPFILEHEADER, BITMAPINFOHEADER, rows bottom-up, BGR,
// each row padded to 4 bytes).
std::vector<unsigned char> EncodeBmp24(const Picture& picture);

}  // namespace kesto::sim
