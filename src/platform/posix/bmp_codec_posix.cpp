// BMP files of our own: the uncompressed kinds (1, 4, 8, 16, 24 and 32 bits a pixel, plain or
// with bit fields, bottom-up or top-down) are read; every in-memory layout is written.
// An alpha field in a BMP is not read, as GDI+ does not: many writers leave it zero.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/posix/imaging_posix.h"

namespace kesto::platform::imaging {

namespace {

// Values of the header's compression field. The decoder accepts these three and refuses the rest,
// so run-length and embedded JPEG or PNG data never reach the pixel code.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;
constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Assembled byte by byte, so p needs no alignment and the host's byte order does not matter.
std::uint32_t U16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t U32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One colour channel of a bit-fields pixel.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Finds the lowest set bit, then counts the run of ones from there: mask 0x07E0 gives shift 5 and
// 6 bits. A zero mask succeeds with 0 bits, and Extract then yields 0 for that channel.
bool MakeChannel(std::uint32_t mask, Channel* channel) {
    channel->mask = mask;
    channel->shift = 0;
    channel->bits = 0;
    if (mask == 0) return true;
    while (((mask >> channel->shift) & 1u) == 0) ++channel->shift;
    std::uint32_t field = mask >> channel->shift;
    while (channel->bits < 32 && ((field >> channel->bits) & 1u) != 0) ++channel->bits;
    // The bits of a channel must be contiguous.
    return channel->bits == 32 || (field >> channel->bits) == 0;
}

// Scales a field to 0..255. Wider fields lose their low bits; narrower ones are stretched with
// rounding, so that full stays full: of 5 bits, 31 gives 255 and 16 gives (16 * 255 + 15) / 31 =
// 132.
unsigned Extract(std::uint32_t pixel, const Channel& channel) {
    if (channel.bits == 0) return 0;
    std::uint32_t value = (pixel & channel.mask) >> channel.shift;
    if (channel.bits >= 8) return static_cast<unsigned>(value >> (channel.bits - 8));
    std::uint32_t top = (1u << channel.bits) - 1;
    return static_cast<unsigned>((value * 255 + top / 2) / top);
}

void Put16(EncodedBytes* out, std::uint32_t v) {
    out->push_back(static_cast<std::uint8_t>(v));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(EncodedBytes* out, std::uint32_t v) {
    Put16(out, v & 0xFFFFu);
    Put16(out, v >> 16);
}

}  // namespace

// Checks everything against the file's size before touching picture. The usual layouts are then
// served from the file's own buffer, which picture takes over; unusual bit fields are unpacked
// into new rows, and file is left unmoved, as it is when the headers are refused.
bool DecodeBmp(PixelBytes&& file, Bitmap* picture) {
    const std::uint8_t* data = file.data();
    const std::size_t size = file.size();
    if (size < kFileHeaderBytes + 12 || data[0] != 'B' || data[1] != 'M') return false;
    std::uint32_t pixelOffset = U32(data + 10);
    std::uint32_t headerBytes = U32(data + 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t coloursUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    std::size_t paletteEntryBytes = 4;
    // Summed in 64 bits, so a huge header size cannot wrap past the check below. From here on
    // tableStart marks the end of what has been parsed, and moves on past masks and palette.
    std::uint64_t tableStart = kFileHeaderBytes + static_cast<std::uint64_t>(headerBytes);
    if (tableStart > size) return false;
    const std::uint8_t* header = data + kFileHeaderBytes;
    if (headerBytes == 12) {
        // This short header has unsigned 16-bit sizes, so its rows are always bottom-up, and it
        // has no compression field: kRgb stands.
        width = U16(header + 4);
        height = U16(header + 6);
        bits = U16(header + 10);
        paletteEntryBytes = 3;
    } else if (headerBytes == 40 || headerBytes == 52 || headerBytes == 56 || headerBytes == 108 ||
               headerBytes == 124) {
        width = static_cast<std::int32_t>(U32(header + 4));
        height = static_cast<std::int32_t>(U32(header + 8));
        bits = U16(header + 14);
        compression = U32(header + 16);
        coloursUsed = U32(header + 32);
        if (headerBytes >= 52)
            for (int i = 0; i < 3; ++i) masks[i] = U32(header + 40 + 4 * i);
        // With the 40-byte header the masks come after it, not inside it. The fourth is stepped
        // over as well, although only the first three are used, because palette and pixels must
        // lie behind it.
        if (headerBytes == 40 && (compression == kBitFields || compression == kAlphaBitFields)) {
            int extra = compression == kBitFields ? 3 : 4;
            if (tableStart + 4u * extra > size) return false;
            for (int i = 0; i < extra; ++i) masks[i] = U32(data + tableStart + 4 * i);
            tableStart += 4u * extra;
        }
    } else {
        return false;
    }

    // A negative height means top-down rows. Negating in 64 bits is exact even for -2147483648,
    // whose positive value the INT32_MAX test then refuses.
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;

    PixelLayout layout;
    Channel channels[3];
    bool generic = false;
    if (bits == 1 || bits == 4 || bits == 8) {
        if (compression != kRgb) return false;
        layout = bits == 1 ? PixelLayout::Indexed1 : bits == 4 ? PixelLayout::Indexed4 : PixelLayout::Indexed8;
    } else if (bits == 24) {
        if (compression != kRgb) return false;
        layout = PixelLayout::Rgb24;
    } else if (bits == 16 || bits == 32) {
        if (compression == kRgb) {
            layout = bits == 16 ? PixelLayout::Rgb555 : PixelLayout::Rgb32;
        } else if (compression == kBitFields || compression == kAlphaBitFields) {
            std::uint32_t r = masks[0], g = masks[1], b = masks[2];
            if (bits == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
                layout = PixelLayout::Rgb555;
            } else if (bits == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) {
                layout = PixelLayout::Rgb565;
            } else if (bits == 32 && r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF) {
                layout = PixelLayout::Rgb32;
            } else {
                // Any other arrangement of fields is unpacked into 32 bits a pixel.
                for (int i = 0; i < 3; ++i) {
                    // A 16-bit pixel has no bits above the low 16, so a mask reaching there is
                    // invalid.
                    if (bits == 16 && masks[i] > 0xFFFFu) return false;
                    if (!MakeChannel(masks[i], &channels[i])) return false;
                }
                // One or two missing channels are accepted and read as 0; a picture with none is
                // not.
                if (r == 0 && g == 0 && b == 0) return false;
                layout = PixelLayout::Rgb32;
                generic = true;
            }
        } else {
            return false;
        }
    } else {
        return false;
    }

    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        std::uint32_t most = 1u << bits;
        // A count of 0 stands for the full table: 256 colours at 8 bits.
        std::uint32_t entries = coloursUsed != 0 ? coloursUsed : most;
        if (entries > most || tableStart + static_cast<std::uint64_t>(entries) * paletteEntryBytes > size)
            return false;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = data + tableStart + i * paletteEntryBytes;
            // Entries are stored blue, green, red; a fourth byte, where there is one, is ignored.
            palette.push_back(static_cast<std::uint32_t>(e[2]) << 16 | e[1] << 8 | e[0]);
        }
        tableStart += static_cast<std::uint64_t>(entries) * paletteEntryBytes;
    }

    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16. The 64-bit sum
    // in the next check cannot wrap: at most 4 * (2^31 - 1)^2 plus a 32-bit offset, which is below
    // 2^64.
    std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    // The pixels follow the headers and the palette, and the file holds all of them.
    if (pixelOffset < tableStart || pixelOffset + rowBytes * static_cast<std::uint64_t>(height) > size)
        return false;
    if (!AllocateBitmap(static_cast<int>(width), static_cast<int>(height), layout, picture, !generic)) return false;
    picture->palette = std::move(palette);
    if (!generic) {
        // The rows stay where they are in the file, in either order: its stride is the picture's.
        picture->stride = topDown ? static_cast<int>(rowBytes) : -static_cast<int>(rowBytes);
        // Bottom-up, the top row is the last in the file: with offset 54, 16-byte rows and height
        // 3, origin is 86 and stride -16, so row 2 is at 54.
        picture->origin = static_cast<std::size_t>(pixelOffset + (topDown ? 0 : rowBytes * static_cast<std::uint64_t>(height - 1)));
        picture->pixels = std::move(file);
        return true;
    }

    for (std::int64_t y = 0; y < height; ++y) {
        // The unpacked rows are written top to bottom, so a bottom-up file is read from its last
        // row.
        std::int64_t fileRow = topDown ? y : height - 1 - y;
        const std::uint8_t* source = data + pixelOffset + static_cast<std::uint64_t>(fileRow) * rowBytes;
        std::uint8_t* out = picture->Row(static_cast<int>(y));
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t v = bits == 16 ? U16(source + 2 * x) : U32(source + 4 * x);
            // Channels are held red, green, blue, but the pixel's bytes run blue, green, red.
            out[4 * x] = static_cast<std::uint8_t>(Extract(v, channels[2]));
            out[4 * x + 1] = static_cast<std::uint8_t>(Extract(v, channels[1]));
            out[4 * x + 2] = static_cast<std::uint8_t>(Extract(v, channels[0]));
            out[4 * x + 3] = 0xFF;
        }
    }
    return true;
}

// Refuses unsupported layouts, bad palettes and oversized files before it clears *bytes, so a
// failure leaves the old content there.
bool EncodeBmp(const Bitmap& image, EncodedBytes* bytes) {
    int bits = BitsPerPixel(image.layout);
    const std::uint32_t headerBytes = kInfoHeaderBytes;
    std::uint32_t compression = kRgb;
    std::uint32_t maskBytes = 0;
    std::size_t paletteEntries = 0;
    switch (image.layout) {
        case PixelLayout::Indexed1:
        case PixelLayout::Indexed4:
        case PixelLayout::Indexed8:
            paletteEntries = image.palette.size();
            if (paletteEntries == 0 || paletteEntries > (1u << bits)) return false;
            break;
        case PixelLayout::Rgb565:
            // Plain 16-bit pixels mean 5-5-5, so 5-6-5 has to be declared through three masks,
            // written between header and palette.
            compression = kBitFields;
            maskBytes = 12;
            break;
        case PixelLayout::Argb32:  // plain 32 bits, the alpha bytes kept in the fourth byte
        case PixelLayout::Rgb555:
        case PixelLayout::Rgb24:
        case PixelLayout::Rgb32:
            break;
        default:
            return false;
    }
    std::uint64_t rowBytes = (static_cast<std::uint64_t>(image.width) * bits + 31) / 32 * 4;
    // 54 for 24-bit pixels, 66 for Rgb565, 1078 with a 256-colour palette.
    std::uint64_t pixelOffset = kFileHeaderBytes + headerBytes + maskBytes + 4 * paletteEntries;
    std::uint64_t fileBytes = pixelOffset + rowBytes * static_cast<std::uint64_t>(image.height);
    // The size field in the file header has only 32 bits.
    if (fileBytes > UINT32_MAX) return false;

    EncodedBytes& out = *bytes;
    out.clear();
    out.reserve(static_cast<std::size_t>(fileBytes));
    out.push_back('B');
    out.push_back('M');
    Put32(&out, static_cast<std::uint32_t>(fileBytes));
    Put32(&out, 0);
    Put32(&out, static_cast<std::uint32_t>(pixelOffset));
    Put32(&out, headerBytes);
    Put32(&out, static_cast<std::uint32_t>(image.width));
    Put32(&out, static_cast<std::uint32_t>(image.height));  // positive: bottom-up rows
    Put16(&out, 1);
    Put16(&out, static_cast<std::uint32_t>(bits));
    Put32(&out, compression);
    Put32(&out, static_cast<std::uint32_t>(rowBytes * static_cast<std::uint64_t>(image.height)));
    Put32(&out, 0);
    Put32(&out, 0);
    Put32(&out, static_cast<std::uint32_t>(paletteEntries));
    Put32(&out, 0);
    if (image.layout == PixelLayout::Rgb565) {
        Put32(&out, 0xF800);
        Put32(&out, 0x07E0);
        Put32(&out, 0x001F);
    }
    // Low byte first turns 0x00RRGGBB into the file's blue, green, red, zero.
    for (std::size_t i = 0; i < paletteEntries; ++i) {
        std::uint32_t c = image.palette[i];
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        out.push_back(0);
    }
    // The stride may be negative, hence its magnitude; the minimum keeps the copy from running
    // past a source row shorter than the file's.
    std::size_t copy = static_cast<std::size_t>(std::min<std::uint64_t>(rowBytes, std::abs(image.stride)));
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = image.Row(y);
        out.insert(out.end(), row, row + copy);
        // The explicit 0 matters: EncodedBytes leaves bytes unwritten when resize is given no
        // value.
        out.resize(out.size() + static_cast<std::size_t>(rowBytes - copy), 0);
    }
    return true;
}

}  // namespace kesto::platform::imaging
