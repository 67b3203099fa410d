// The POSIX imaging service's codecs: BMP of our own, JPEG through libjpeg, PNG through libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace kesto::platform {

// A decoded picture is a bitmap in a layout the codecs produce: indexed, Rgb555, Rgb565,
// Rgb24, Rgb32 or Argb32.
struct DecodedImage {
    Bitmap picture;
};

namespace imaging {

// Pictures larger than this are refused before their pixels are allocated.
constexpr std::uint64_t kMaxPixels = 1u << 26;

// Sets the bitmap's size and layout and, unless sizeOnly, allocates its zeroed rows (whole
// 32-bit words); false when the size is out of range.
bool AllocateBitmap(int width, int height, PixelLayout layout, Bitmap* bitmap, bool sizeOnly = false);

// The pixel at x in a row of image as 0xAARRGGBB; an index past the palette is opaque black.
std::uint32_t ReadPixel(const Bitmap& image, const std::uint8_t* row, int x);

// Each codec decodes from or encodes into memory; false on any failure. The BMP decoder
// takes the file's bytes: where libjpeg and the other encoders take the rows as they lie in
// the file, the picture keeps the file's storage and points at them.
bool DecodeBmp(PixelBytes&& file, Bitmap* picture);
bool EncodeBmp(const Bitmap& image, EncodedBytes* bytes);
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Bitmap* picture);
bool EncodeJpeg(const Bitmap& image, EncodedBytes* bytes);
bool DecodePng(const std::uint8_t* data, std::size_t size, Bitmap* picture);
bool EncodePng(const Bitmap& image, EncodedBytes* bytes);

}  // namespace imaging
}  // namespace kesto::platform
