// PNG through libpng: read with its full interface, written with its simplified one.
#include <png.h>

#include <cstring>

#include "platform/posix/imaging_posix.h"

namespace kesto::platform::imaging {

namespace {

// State of one decoding, kept on DecodePng's stack and handed to libpng as its I/O pointer, so it
// must stay in place until the read struct is destroyed. It borrows the input bytes; at is the
// offset of the next unread byte and never passes size.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

// Called by libpng whenever it wants count more bytes; it delivers all of them or does not return.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // Comparing with the remainder cannot wrap, as at + count could. With size 100 and at 96, a
    // request for 8 exceeds the 4 left, and png_error jumps out before the copy.
    if (count > reader->size - reader->at) png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->at, count);
    reader->at += count;
}

// The library writes no log: libpng's messages are dropped, its errors end the decoding.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: its calls sit in functions that own no C++ object.
bool ReadHeader(Reader* reader, png_uint_32* width, png_uint_32* height, int* channels) {
    png_structp png = reader->png;
    png_infop info = reader->info;
    // An error in a later libpng call here comes back to this line with a non-zero value. The jump
    // target is valid only while this function runs, so ReadRows sets its own.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, reader, ReadFromMemory);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // Checked before any pixel memory is allocated, and in 64 bits: 65536 x 65536 would wrap to 0
    // in 32.
    if (static_cast<std::uint64_t>(*width) * *height > kMaxPixels) return false;
    int colourType = png_get_color_type(png, info);
    // Eight bits a channel, blue first; sixteen-bit samples are scaled, with no gamma applied.
    png_set_expand(png);
    png_set_scale_16(png);
    // Grey with alpha would come out as two channels, for which ReadPng has no layout; widened to
    // RGB it gives four. Plain grey stays at one channel.
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
        (colourType == PNG_COLOR_TYPE_GRAY && png_get_valid(png, info, PNG_INFO_tRNS)))
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Requested before png_read_update_info, which settles the transformations; png_read_image
    // then makes every pass an interlaced picture needs.
    png_set_interlace_handling(png);
    // From here the info struct describes the rows as they will be delivered, so the channel count
    // is that of the output, not of the file.
    png_read_update_info(png, info);
    *channels = png_get_channels(png, info);
    return true;
}

bool ReadRows(Reader* reader, png_bytepp rows) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_read_image(reader->png, rows);
    // Reads on to the end of the PNG stream, so data cut off after the last row still fails the
    // decoding.
    png_read_end(reader->png, nullptr);
    return true;
}

// Reads the header, allocates a bitmap to match, then has the rows written straight into it. This
// step owns the C++ objects, and so it calls libpng only through the two functions that catch the
// jump.
bool ReadPng(Reader* reader, Bitmap* picture) {
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    if (!ReadHeader(reader, &width, &height, &channels)) return false;
    PixelLayout layout;
    if (channels == 1) layout = PixelLayout::Indexed8;  // grey: indexes into a grey ramp
    else if (channels == 3) layout = PixelLayout::Rgb24;
    else if (channels == 4) layout = PixelLayout::Argb32;
    else return false;
    // The bitmap takes int dimensions, so both are checked before the casts.
    if (width > INT32_MAX || height > INT32_MAX ||
        !AllocateBitmap(static_cast<int>(width), static_cast<int>(height), layout, picture))
        return false;
    if (layout == PixelLayout::Indexed8) {
        picture->palette.resize(256);
        // Entry i has red, green and blue all equal to i, with the top byte zero: 128 gives
        // 0x00808080.
        for (std::uint32_t i = 0; i < 256; ++i) picture->palette[i] = i << 16 | i << 8 | i;
    }
    // The vector lives here rather than in ReadRows, where a long jump would pass over its
    // destructor.
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = picture->Row(static_cast<int>(y));
    return ReadRows(reader, rows.data());
}

}  // namespace

// On false the picture may already be allocated and partly filled, since the rows can fail after
// the header succeeded; its content counts only on true.
bool DecodePng(const std::uint8_t* data, std::size_t size, Bitmap* picture) {
    Reader reader;
    reader.data = data;
    reader.size = size;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (reader.png == nullptr) return false;
    reader.info = png_create_info_struct(reader.png);
    bool ok = reader.info != nullptr && ReadPng(&reader, picture);
    // Reached on success and failure alike once the read struct exists; the info struct is passed
    // only if it was created.
    png_destroy_read_struct(&reader.png, reader.info != nullptr ? &reader.info : nullptr, nullptr);
    return ok;
}

namespace {

// The palette indexes of an indexed picture, one byte each, or false when one lies past the
// palette (it has no colour-map entry to name).
bool IndexesInPalette(const Bitmap& image, std::vector<std::uint8_t>* indexes) {
    indexes->resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.Row(y);
        for (int x = 0; x < image.width; ++x) {
            unsigned index;
            // The leftmost pixel is in the highest bits. For one bit a pixel, x = 10 reads byte 1
            // shifted right by 5; for four bits, x = 3 reads the low half of byte 1.
            if (image.layout == PixelLayout::Indexed1) index = (row[x >> 3] >> (7 - (x & 7))) & 1u;
            else if (image.layout == PixelLayout::Indexed4) index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
            else index = row[x];
            // The output is left partly filled; EncodePng then overwrites it with converted
            // colours.
            if (index >= image.palette.size()) return false;
            (*indexes)[static_cast<std::size_t>(y) * image.width + x] = static_cast<std::uint8_t>(index);
        }
    }
    return true;
}

}  // namespace

bool EncodePng(const Bitmap& image, EncodedBytes* bytes) {
    // The simplified interface needs the struct zeroed, with its version set, before use.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);

    std::vector<std::uint8_t> converted;
    std::vector<std::uint8_t> colormap;
    // In bytes, as every format here has 8-bit components; libpng takes rows stored bottom-up
    // as a negative stride from the lowest row in memory.
    const void* buffer = image.stride < 0 ? image.Row(image.height - 1) : image.Row(0);
    png_int_32 stride = image.stride;
    bool indexed = image.layout == PixelLayout::Indexed1 || image.layout == PixelLayout::Indexed4 ||
                   image.layout == PixelLayout::Indexed8;
    // Any condition that fails sends the indexed picture to the last branch, which writes it in
    // full colour.
    if (indexed && !image.palette.empty() && image.palette.size() <= 256 && IndexesInPalette(image, &converted)) {
        // A palette picture stays one: 8-bit indexes and an RGB colour map.
        png.format = PNG_FORMAT_RGB_COLORMAP;
        png.colormap_entries = static_cast<png_uint_32>(image.palette.size());
        for (std::uint32_t c : image.palette) {
            // Red first, as the RGB colour map wants: 0x00FF8000 is stored as FF 80 00.
            colormap.push_back(static_cast<std::uint8_t>(c >> 16));
            colormap.push_back(static_cast<std::uint8_t>(c >> 8));
            colormap.push_back(static_cast<std::uint8_t>(c));
        }
        buffer = converted.data();
        // The unpacked indexes are top-down with no padding, so the bitmap's own stride no longer
        // applies.
        stride = image.width;
    } else if (image.layout == PixelLayout::Rgb24) {
        png.format = PNG_FORMAT_BGR;
    } else if (image.layout == PixelLayout::Argb32 && image.alpha) {
        png.format = PNG_FORMAT_BGRA;
    } else {
        // Everything else is written as opaque 24-bit colour: 32-bit pictures whose alpha is not
        // in use, other layouts, and indexed ones that could not keep their palette.
        png.format = PNG_FORMAT_BGR;
        std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
        converted.assign(rowBytes * image.height, 0);
        for (int y = 0; y < image.height; ++y) {
            const std::uint8_t* row = image.Row(y);
            std::uint8_t* out = converted.data() + static_cast<std::size_t>(y) * rowBytes;
            for (int x = 0; x < image.width; ++x) {
                std::uint32_t argb = ReadPixel(image, row, x);
                // Blue is the lowest byte of the pixel value: 0x00112233 is stored as 33 22 11.
                out[3 * x] = static_cast<std::uint8_t>(argb);
                out[3 * x + 1] = static_cast<std::uint8_t>(argb >> 8);
                out[3 * x + 2] = static_cast<std::uint8_t>(argb >> 16);
            }
        }
        buffer = converted.data();
        stride = static_cast<png_int_32>(rowBytes);
    }

    const void* map = colormap.empty() ? nullptr : colormap.data();
    png_alloc_size_t size = 0;
    // This is a macro that takes the addresses of png and size itself. It runs the encoding
    // without storing it and leaves the needed byte count in size.
    if (!png_image_write_get_memory_size(png, size, 0, buffer, stride, map)) return false;
    bytes->resize(size);
    if (!png_image_write_to_memory(&png, bytes->data(), &size, 0, buffer, stride, map)) return false;
    // The second run sets size to the bytes really written, and the buffer is cut to that.
    bytes->resize(size);
    return true;
}

}  // namespace kesto::platform::imaging
