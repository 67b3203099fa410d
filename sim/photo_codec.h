// The simulator's compressed photo: exactly 1024 bytes that the reader hands out and that the
// decoder stand-in turns back into a 102 x 126 picture.
//
//   offset  size  content
//   0       4     magic "KSPH"
//   4       1     version, 1
//   5       1     bits per sample, 4
//   6       2     luma plane width, height: 38, 47
//   8       2     chroma plane width, height: 9, 11
//   10      2     decoded width, 102 (little-endian)
//   12      2     decoded height, 126 (little-endian)
//   14      2     CRC-16/CCITT-FALSE of bytes 16-1023 (little-endian)
//   16      893   luma (Y), 38 x 47 samples, rows top-down, two samples a byte, high nibble first
//   909     50    blue-difference chroma (Cb), 9 x 11 samples, packed the same way
//   959     50    red-difference chroma (Cr), 9 x 11 samples
//   1009    15    zero
//
// Y is quantised as round(Y * 15 / 255) and comes back as q * 17; Cb and Cr in steps of 8
// around 128 (q = round((C - 128) / 8) + 8, clamped to 0-15). Colours are full-range BT.601.
#pragma once

#include <array>
#include <cstddef>

#include "picture.h"

namespace kesto::sim {

constexpr std::size_t kCompressedPhotoSize = 1024;
constexpr int kDecodedWidth = 102;
constexpr int kDecodedHeight = 126;

using CompressedPhoto = std::array<unsigned char, kCompressedPhotoSize>;

// Downscales any picture into the compressed form.
CompressedPhoto CompressPhoto(const Picture& picture);

// Decodes size bytes; false (picture untouched) unless they are exactly one intact
// compressed photo.
bool DecompressPhoto(const unsigned char* data, std::size_t size, Picture& picture);

}  // namespace kesto::sim
