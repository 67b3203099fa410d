/*
 * Converts between an RGB picture and a fixed 1024-byte photo. Compressing averages the picture
 * down to one brightness plane and two coarser colour planes, rounds each sample to 4 bits, packs
 * two into a byte and puts a checksum into the header. Decompressing checks size, header and
 * checksum before it unpacks the planes, then enlarges them by interpolation and turns them back
 * into RGB. Both directions share the constants below, so a change to a plane's size moves the
 * later planes and changes what is accepted.
 */
#include "photo_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kesto::sim {

namespace {

constexpr unsigned char kMagic[4] = {'K', 'S', 'P', 'H'};
constexpr int kVersion = 1;
constexpr int kBits = 4;
constexpr int kLumaWidth = 38, kLumaHeight = 47;
constexpr int kChromaWidth = 9, kChromaHeight = 11;
constexpr std::size_t kHeaderSize = 16;
// Two samples share a byte, rounded up: 38 x 47 = 1786 samples take 893 bytes.
constexpr std::size_t kLumaBytes = (kLumaWidth * kLumaHeight + 1) / 2;
// 9 x 11 = 99 samples take 50 bytes; the low half of the last byte stays zero.
constexpr std::size_t kChromaBytes = (kChromaWidth * kChromaHeight + 1) / 2;
constexpr std::size_t kLumaAt = kHeaderSize;
constexpr std::size_t kCbAt = kLumaAt + kLumaBytes;
constexpr std::size_t kCrAt = kCbAt + kChromaBytes;
static_assert(kCrAt + kChromaBytes <= kCompressedPhotoSize, "the planes fit into 1024 bytes");

// Samples lie row by row, width * height of them. At does no range check.
struct Plane {
    int width;
    int height;
    std::vector<double> values;
    double At(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// Works from the highest bit down. The casts cut each shift back to 16 bits, since the arithmetic
// itself runs in int.
std::uint16_t Crc16(const unsigned char* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Area average of one channel function over the source cells that fall into each plane cell.
template <typename Channel>
Plane Downscale(const Picture& picture, int width, int height, Channel channel) {
    Plane plane{width, height, std::vector<double>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        int y0 = y * picture.height / height;
        // Neighbouring cells meet without gap or overlap: 126 rows onto 47 give rows 0-1, then
        // 2-4. The max matters for pictures smaller than the plane: with 10 rows, cell 1 would run
        // from 0 to 0, and takes row 0 instead of dividing by zero.
        int y1 = std::max(y0 + 1, (y + 1) * picture.height / height);
        for (int x = 0; x < width; ++x) {
            int x0 = x * picture.width / width;
            int x1 = std::max(x0 + 1, (x + 1) * picture.width / width);
            double sum = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const unsigned char* p = &picture.rgb[(static_cast<std::size_t>(sy) * picture.width + sx) * 3];
                    sum += channel(p[0], p[1], p[2]);
                }
            plane.values[static_cast<std::size_t>(y) * width + x] = sum / ((y1 - y0) * (x1 - x0));
        }
    }
    return plane;
}

// Sixteen levels, 17 apart: 128 becomes 7.53, rounds to 8 and comes back as 136.
int QuantiseLuma(double y) { return std::clamp(static_cast<int>(std::lround(y * 15.0 / 255.0)), 0, 15); }
double DequantiseLuma(int q) { return q * 17.0; }
// Neutral 128 maps to 8 and comes back exactly. The clamp limits strong colours: 200 gives 9 + 8 =
// 17, is cut to 15 and returns as 184.
int QuantiseChroma(double c) { return std::clamp(static_cast<int>(std::lround((c - 128.0) / 8.0)) + 8, 0, 15); }
double DequantiseChroma(int q) { return 128.0 + (q - 8) * 8.0; }

// The order matters: an even sample sets the whole byte and clears its low half, then the odd one
// is merged in.
void Pack(const Plane& plane, int (*quantise)(double), unsigned char* out) {
    for (std::size_t i = 0; i < plane.values.size(); ++i) {
        int q = quantise(plane.values[i]);
        if (i % 2 == 0)
            out[i / 2] = static_cast<unsigned char>(q << 4);
        else
            out[i / 2] = static_cast<unsigned char>(out[i / 2] | q);
    }
}

// Reverses Pack; in must hold (width * height + 1) / 2 bytes.
Plane Unpack(const unsigned char* in, int width, int height, double (*dequantise)(int)) {
    Plane plane{width, height, std::vector<double>(static_cast<std::size_t>(width) * height)};
    for (std::size_t i = 0; i < plane.values.size(); ++i) {
        int q = (i % 2 == 0) ? (in[i / 2] >> 4) : (in[i / 2] & 0x0F);
        plane.values[i] = dequantise(q);
    }
    return plane;
}

// Bilinear sample of a plane at the centre of output pixel (x, y) of a width x height picture.
double Sample(const Plane& plane, int x, int y, int width, int height) {
    // The halves line up pixel centres. Column 50 of 102 on a 38-wide plane gives 50.5 * 38 / 102
    // - 0.5 = 18.31, so columns 18 and 19 mix at 0.69 and 0.31. Column 0 would give -0.31 and is
    // clamped to 0.
    double u = std::clamp((x + 0.5) * plane.width / width - 0.5, 0.0, plane.width - 1.0);
    double v = std::clamp((y + 0.5) * plane.height / height - 0.5, 0.0, plane.height - 1.0);
    int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
    // At the right and bottom edges the next sample would lie outside the plane, so the last one
    // is used twice.
    int u1 = std::min(u0 + 1, plane.width - 1), v1 = std::min(v0 + 1, plane.height - 1);
    double fu = u - u0, fv = v - v0;
    double top = plane.At(u0, v0) * (1 - fu) + plane.At(u1, v0) * fu;
    double bottom = plane.At(u0, v1) * (1 - fu) + plane.At(u1, v1) * fu;
    return top * (1 - fv) + bottom * fv;
}

// Needed because the conversion to RGB can leave the byte range: Y 255 with Cr 56 gives a red of
// 333.5, which becomes 255.
unsigned char ToByte(double v) {
    return static_cast<unsigned char>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
}

}  // namespace

CompressedPhoto CompressPhoto(const Picture& picture) {
    // Starts as zeros, and the bytes after the last plane stay so.
    CompressedPhoto out{};
    std::memcpy(out.data(), kMagic, 4);
    out[4] = kVersion;
    out[5] = kBits;
    out[6] = kLumaWidth;
    out[7] = kLumaHeight;
    out[8] = kChromaWidth;
    out[9] = kChromaHeight;
    out[10] = kDecodedWidth & 0xFF;
    out[11] = kDecodedWidth >> 8;
    out[12] = kDecodedHeight & 0xFF;
    out[13] = kDecodedHeight >> 8;
    Plane luma = Downscale(picture, kLumaWidth, kLumaHeight,
                           [](double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; });
    Plane cb = Downscale(picture, kChromaWidth, kChromaHeight,
                         [](double r, double g, double b) { return 128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b; });
    Plane cr = Downscale(picture, kChromaWidth, kChromaHeight,
                         [](double r, double g, double b) { return 128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b; });
    Pack(luma, QuantiseLuma, &out[kLumaAt]);
    Pack(cb, QuantiseChroma, &out[kCbAt]);
    Pack(cr, QuantiseChroma, &out[kCrAt]);
    // Taken after all planes are packed, over everything behind the header, including the zero
    // tail.
    std::uint16_t crc = Crc16(&out[kHeaderSize], kCompressedPhotoSize - kHeaderSize);
    out[14] = static_cast<unsigned char>(crc & 0xFF);
    out[15] = static_cast<unsigned char>(crc >> 8);
    return out;
}

bool DecompressPhoto(const unsigned char* data, std::size_t size, Picture& picture) {
    if (data == nullptr || size != kCompressedPhotoSize) return false;
    // The checksum does not cover the header, so each header value is compared by itself.
    if (std::memcmp(data, kMagic, 4) != 0 || data[4] != kVersion || data[5] != kBits || data[6] != kLumaWidth ||
        data[7] != kLumaHeight || data[8] != kChromaWidth || data[9] != kChromaHeight ||
        (data[10] | data[11] << 8) != kDecodedWidth || (data[12] | data[13] << 8) != kDecodedHeight)
        return false;
    if ((data[14] | data[15] << 8) != Crc16(data + kHeaderSize, kCompressedPhotoSize - kHeaderSize)) return false;

    Plane luma = Unpack(data + kLumaAt, kLumaWidth, kLumaHeight, DequantiseLuma);
    Plane cb = Unpack(data + kCbAt, kChromaWidth, kChromaHeight, DequantiseChroma);
    Plane cr = Unpack(data + kCrAt, kChromaWidth, kChromaHeight, DequantiseChroma);
    // Built apart from the caller's picture, which is replaced only at the end.
    Picture out;
    out.width = kDecodedWidth;
    out.height = kDecodedHeight;
    out.rgb.resize(static_cast<std::size_t>(kDecodedWidth) * kDecodedHeight * 3);
    for (int y = 0; y < kDecodedHeight; ++y)
        for (int x = 0; x < kDecodedWidth; ++x) {
            double Y = Sample(luma, x, y, kDecodedWidth, kDecodedHeight);
            // Taking off 128 centres the colour differences on zero, as the formulas below expect.
            double Cb = Sample(cb, x, y, kDecodedWidth, kDecodedHeight) - 128.0;
            double Cr = Sample(cr, x, y, kDecodedWidth, kDecodedHeight) - 128.0;
            unsigned char* p = &out.rgb[(static_cast<std::size_t>(y) * kDecodedWidth + x) * 3];
            p[0] = ToByte(Y + 1.402 * Cr);
            p[1] = ToByte(Y - 0.344136 * Cb - 0.714136 * Cr);
            p[2] = ToByte(Y + 1.772 * Cb);
        }
    picture = std::move(out);
    return true;
}

}  // namespace kesto::sim
