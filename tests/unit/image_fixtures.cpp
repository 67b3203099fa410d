/*
 * Builds BMP and PNG files in memory as byte strings, and reads pixels back from the library's
 * bitmaps to compare them with the colours a test started from. Both BMP makers write the common
 * headers first, then a mask or palette block if there is one, then rows padded to four bytes; the
 * PNG maker wraps unfiltered rows in a stored zlib stream and checksummed chunks. Nothing is kept
 * between calls: the helpers append to the caller's string, so the order of calls is the order of
 * bytes in the file.
 */
#include "unit/image_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/test_paths.h"

namespace kesto_test {

namespace {

// Low byte first whatever the host's byte order, and bits above 16 are dropped: 0x12345 gives the
// bytes 45 23.
void Put16(std::string* out, std::uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Scales an 8-bit channel to the width of its mask, rounds to nearest and moves it into place.
// With mask 0x07E0 shift is 5 and top is 63, so 128 gives (8064 + 127) / 255 = 32, stored as
// 0x0400. An 8-bit mask keeps the value exactly.
std::uint32_t Pack(std::uint32_t mask, std::uint8_t value) {
    // A channel without a mask is not stored; the loop below would find no set bit to stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    std::uint32_t top = mask >> shift;
    return (static_cast<std::uint32_t>((value * top + 127) / 255) << shift) & mask;
}

// Writes the 14-byte file header and the first 40 bytes of the info header. For a longer header
// the caller appends the rest, then exactly extraBytes of masks or palette, or the pixel offset
// written here would be wrong.
std::string Headers(int width, int height, int bits, std::uint32_t compression, std::uint32_t headerBytes,
                    std::size_t extraBytes, std::uint32_t coloursUsed, std::size_t pixelBytes, bool topDown) {
    std::string out = "BM";
    std::uint32_t offset = static_cast<std::uint32_t>(14 + headerBytes + extraBytes);
    Put32(&out, static_cast<std::uint32_t>(offset + pixelBytes));
    Put32(&out, 0);
    Put32(&out, offset);
    Put32(&out, headerBytes);
    Put32(&out, static_cast<std::uint32_t>(width));
    // A negative height marks rows stored from the top down.
    Put32(&out, static_cast<std::uint32_t>(topDown ? -height : height));
    Put16(&out, 1);
    Put16(&out, static_cast<std::uint32_t>(bits));
    Put32(&out, compression);
    Put32(&out, static_cast<std::uint32_t>(pixelBytes));
    Put32(&out, 2835);
    Put32(&out, 2835);
    Put32(&out, coloursUsed);
    Put32(&out, 0);
    return out;
}

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBig32(std::string* out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk is still 12 bytes long.
void Chunk(std::string* png, const char* type, const std::string& data) {
    PutBig32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    *png += body;
    PutBig32(png, Crc32(body));
}

// Rounds a row up to whole 32-bit words: 13 pixels of 24 bits are 312 bits, (312 + 31) / 32 = 10
// words, so 40 bytes with one of padding.
std::size_t RowBytes(int width, int bits) { return static_cast<std::size_t>((width * bits + 31) / 32 * 4); }

}  // namespace

Picture Gradient(int width, int height, bool withAlpha) {
    Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A single column would divide by zero, hence the test; rows are treated the same way
            // below.
            int r = width > 1 ? x * 255 / (width - 1) : 0;
            int g = height > 1 ? 40 + y * 180 / (height - 1) : 40;
            int b = 230 - (r + g) / 4;
            int a = withAlpha ? 255 - (x * 5 + y * 3) % 256 : 255;
            p.pixels.push_back(Rgba{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)});
        }
    }
    return p;
}

Picture Filled(int width, int height, Rgba colour) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return p;
}

std::string MakeBmp(const Picture& picture, const BmpKind& kind) {
    std::size_t rowBytes = RowBytes(picture.width, kind.bits);
    // A 40-byte header has no room for the masks, so three of them follow it as 12 bytes that the
    // pixel offset must count. The 108-byte header holds all four itself.
    std::size_t extra = kind.compression == 3 && kind.headerBytes == 40 ? 12 : 0;
    std::string out = Headers(picture.width, picture.height, kind.bits, kind.compression, kind.headerBytes, extra, 0,
                              rowBytes * picture.height, kind.topDown);
    // Completes the long header: 40 bytes from Headers, 16 of masks, 4 of colour space and 48
    // zeros make 108.
    if (kind.headerBytes == 108) {
        for (std::uint32_t m : kind.masks) Put32(&out, m);
        Put32(&out, 0x73524742);  // sRGB
        out.append(48, '\0');
    }
    if (extra != 0)
        for (int i = 0; i < 3; ++i) Put32(&out, kind.masks[i]);
    for (int row = 0; row < picture.height; ++row) {
        // Bottom-up files start with the last row: at height 7, file row 0 is picture row 6.
        int y = kind.topDown ? row : picture.height - 1 - row;
        std::string line;
        for (int x = 0; x < picture.width; ++x) {
            Rgba c = picture.At(x, y);
            if (kind.bits == 24) {
                line.push_back(static_cast<char>(c.b));
                line.push_back(static_cast<char>(c.g));
                line.push_back(static_cast<char>(c.r));
                continue;
            }
            std::uint32_t v;
            if (kind.compression == 3) {
                v = Pack(kind.masks[0], c.r) | Pack(kind.masks[1], c.g) | Pack(kind.masks[2], c.b) |
                    Pack(kind.masks[3], c.a);
            } else if (kind.bits == 16) {
                v = Pack(0x7C00, c.r) | Pack(0x03E0, c.g) | Pack(0x001F, c.b);
            } else {
                v = static_cast<std::uint32_t>(c.b) | c.g << 8 | c.r << 16 | static_cast<std::uint32_t>(c.a) << 24;
            }
            if (kind.bits == 16) Put16(&line, v);
            else Put32(&line, v);
        }
        line.resize(rowBytes, '\0');
        out += line;
    }
    return out;
}

// Takes one index byte a pixel, rows from the top, and packs them. Each index must be below 1 <<
// bits, or it would spill into its neighbour's bits.
std::string MakeIndexedBmp(int bits, int width, int height, const std::vector<Rgba>& palette,
                           const std::vector<std::uint8_t>& indexes, bool topDown) {
    std::size_t rowBytes = RowBytes(width, bits);
    std::string out = Headers(width, height, bits, 0, 40, 4 * palette.size(),
                              static_cast<std::uint32_t>(palette.size()), rowBytes * height, topDown);
    for (const Rgba& c : palette) {
        out.push_back(static_cast<char>(c.b));
        out.push_back(static_cast<char>(c.g));
        out.push_back(static_cast<char>(c.r));
        out.push_back('\0');
    }
    for (int row = 0; row < height; ++row) {
        int y = topDown ? row : height - 1 - row;
        std::string line(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            unsigned index = indexes[static_cast<std::size_t>(y) * width + x];
            int bit = x * bits;
            // The leftmost pixel takes the highest bits. At 4 bits a pixel, x = 3 starts at bit
            // 12, so it goes to byte 1 shifted by 8 - 4 - 4 = 0, the low half.
            line[bit / 8] = static_cast<char>(line[bit / 8] | (index << (8 - bits - bit % 8)));
        }
        out += line;
    }
    return out;
}

std::string MakePng(const Picture& picture, bool withAlpha, int bitsPerChannel) {
    std::string raw;
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back('\0');  // no filter
        for (int x = 0; x < picture.width; ++x) {
            Rgba c = picture.At(x, y);
            std::uint8_t channels[4] = {c.r, c.g, c.b, c.a};
            for (int i = 0; i < (withAlpha ? 4 : 3); ++i) {
                raw.push_back(static_cast<char>(channels[i]));
                if (bitsPerChannel == 16) raw.push_back(static_cast<char>(channels[i]));  // v * 257
            }
        }
    }
    // A zlib stream of stored blocks.
    std::string zlib = "\x78\x01";
    // A stored block has a 16-bit length, hence 65535 bytes at most. The test for at == 0 writes
    // one block even without data, as the stream needs a final one.
    for (std::size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        zlib.push_back(at + n >= raw.size() ? '\x01' : '\x00');
        Put16(&zlib, static_cast<std::uint32_t>(n));
        Put16(&zlib, static_cast<std::uint32_t>(~n & 0xFFFF));
        zlib += raw.substr(at, n);
    }
    // Adler-32 of the uncompressed rows, which ends a zlib stream.
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(&zlib, b << 16 | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBig32(&header, static_cast<std::uint32_t>(picture.width));
    PutBig32(&header, static_cast<std::uint32_t>(picture.height));
    header.push_back(static_cast<char>(bitsPerChannel));
    header.push_back(withAlpha ? '\x06' : '\x02');
    header.append(3, '\0');
    Chunk(&png, "IHDR", header);
    Chunk(&png, "IDAT", zlib);
    Chunk(&png, "IEND", "");
    return png;
}

// Indexed layouts only set index and go on to the palette lookup at the end; the others return
// from the switch. x and y must lie inside the bitmap.
Rgba PixelAt(const kesto::platform::Bitmap& bitmap, int x, int y) {
    using kesto::platform::PixelLayout;
    const std::uint8_t* row = bitmap.Row(y);
    // Repeats the top bits below the value, so 31 becomes 248 | 7 = 255 and 0 stays 0.
    auto five = [](unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); };
    unsigned index = 0;
    switch (bitmap.layout) {
        case PixelLayout::Indexed1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case PixelLayout::Indexed4: index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15; break;
        case PixelLayout::Indexed8: index = row[x]; break;
        case PixelLayout::Rgb555: {
            unsigned v = row[2 * x] | row[2 * x + 1] << 8;
            return Rgba{five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), 255};
        }
        case PixelLayout::Rgb565: {
            unsigned v = row[2 * x] | row[2 * x + 1] << 8;
            return Rgba{five(v >> 11), static_cast<std::uint8_t>(((v >> 5) & 63) << 2 | ((v >> 5) & 63) >> 4),
                        five(v & 31), 255};
        }
        case PixelLayout::Rgb24: return Rgba{row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
        case PixelLayout::Rgb32: return Rgba{row[4 * x + 2], row[4 * x + 1], row[4 * x], 255};
        case PixelLayout::Argb32:
            return Rgba{row[4 * x + 2], row[4 * x + 1], row[4 * x], bitmap.alpha ? row[4 * x + 3] : std::uint8_t{255}};
        default: return Rgba{0, 0, 0, 0};
    }
    std::uint32_t c = index < bitmap.palette.size() ? bitmap.palette[index] : 0;
    return Rgba{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c), 255};
}

// Covers only the area both images share, so a difference in size has to be checked separately.
Difference Compare(const kesto::platform::Bitmap& decoded, const Picture& expected, bool withAlpha) {
    Difference d{0, 0};
    long total = 0;
    long count = 0;
    for (int y = 0; y < expected.height && y < decoded.height; ++y) {
        for (int x = 0; x < expected.width && x < decoded.width; ++x) {
            Rgba a = PixelAt(decoded, x, y);
            Rgba b = expected.At(x, y);
            int diffs[4] = {a.r - b.r, a.g - b.g, a.b - b.b, withAlpha ? a.a - b.a : 0};
            for (int i = 0; i < (withAlpha ? 4 : 3); ++i) {
                total += std::abs(diffs[i]);
                d.largest = std::max(d.largest, std::abs(diffs[i]));
                ++count;
            }
        }
    }
    // With nothing compared the mean is huge, so a test for a small difference fails instead of
    // passing on an empty image.
    d.mean = count != 0 ? static_cast<double>(total) / count : 1e9;
    return d;
}

// An existing file with none of these signatures gives "other"; the empty string means there is no
// such file.
std::string FileKind(const std::string& path) {
    if (!FileExists(path)) return "";
    std::string bytes = ReadFile(path);
    if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return "jpeg";
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
    if (bytes.compare(0, 2, "BM") == 0) return "bmp";
    return "other";
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kesto_test
