// JPEG through libjpeg. libjpeg reports errors by a long jump, so each stretch of libjpeg calls
// sits in a function of its own that owns no C++ object; buffers are made between stretches.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/posix/imaging_posix.h"

namespace kesto::platform::imaging {

namespace {

struct ErrorHandler {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorHandler*>(info->err)->jump, 1); }

// The library writes no log: libjpeg's warnings (a damaged but readable file) are dropped.
void OnMessage(j_common_ptr) {}

struct Reader {
    jpeg_decompress_struct info;
    ErrorHandler error;
    bool cmyk = false;
};

bool StartReading(Reader* reader, const std::uint8_t* data, std::size_t size) {
    if (setjmp(reader->error.jump)) return false;
    jpeg_create_decompress(&reader->info);
    jpeg_mem_src(&reader->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&reader->info, TRUE);
    // Refused before libjpeg allocates for it: a small file can claim a huge picture.
    if (static_cast<std::uint64_t>(reader->info.image_width) * reader->info.image_height > kMaxPixels)
        return false;
    switch (reader->info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            reader->info.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            reader->info.out_color_space = JCS_CMYK;
            reader->cmyk = true;
            break;
        default:
            reader->info.out_color_space = JCS_EXT_BGR;
            break;
    }
    jpeg_start_decompress(&reader->info);
    return true;
}

// Reads the rows into the picture; CMYK rows go through cmykRow first.
bool ReadRows(Reader* reader, Bitmap* picture, std::uint8_t* cmykRow) {
    if (setjmp(reader->error.jump)) return false;
    jpeg_decompress_struct* info = &reader->info;
    while (info->output_scanline < info->output_height) {
        std::uint8_t* out = picture->pixels.data() + static_cast<std::size_t>(info->output_scanline) * picture->stride;
        JSAMPROW row = reader->cmyk ? cmykRow : out;
        if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
        if (!reader->cmyk) continue;
        // Adobe's CMYK files store the inks inverted, which is what almost every writer makes.
        bool inverted = info->saw_Adobe_marker;
        for (JDIMENSION x = 0; x < info->output_width; ++x) {
            unsigned c = cmykRow[4 * x], m = cmykRow[4 * x + 1], y = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            out[3 * x] = static_cast<std::uint8_t>(y * k / 255);
            out[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
            out[3 * x + 2] = static_cast<std::uint8_t>(c * k / 255);
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

// libjpeg's output straight into the caller's vector, grown by doubling as libjpeg's own
// memory destination grows. A failed allocation ends the encode through the error handler.
struct VectorDestination {
    jpeg_destination_mgr manager;
    EncodedBytes* bytes;
};

bool Grow(j_compress_ptr info, std::size_t size) {
    VectorDestination* destination = reinterpret_cast<VectorDestination*>(info->dest);
    std::size_t used = size == 0 ? 0 : destination->bytes->size();
    try {
        destination->bytes->resize(size == 0 ? 4096 : size);  // as libjpeg's own memory destination
    } catch (...) {
        return false;
    }
    destination->manager.next_output_byte = destination->bytes->data() + used;
    destination->manager.free_in_buffer = destination->bytes->size() - used;
    return true;
}

void StartDestination(j_compress_ptr info) {
    if (!Grow(info, 0)) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

boolean EmptyDestination(j_compress_ptr info) {
    VectorDestination* destination = reinterpret_cast<VectorDestination*>(info->dest);
    if (!Grow(info, destination->bytes->size() * 2)) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
    return TRUE;
}

void FinishDestination(j_compress_ptr info) {
    VectorDestination* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->bytes->resize(destination->bytes->size() - destination->manager.free_in_buffer);
}

struct Writer {
    jpeg_compress_struct info;
    ErrorHandler error;
    VectorDestination destination;
};

// The layouts libjpeg-turbo takes as they are, rows handed over where they lie; 0 for others.
int DirectComponents(PixelLayout layout, J_COLOR_SPACE* space) {
    switch (layout) {
        case PixelLayout::Rgb24:
            *space = JCS_EXT_BGR;
            return 3;
        case PixelLayout::Rgb32:
        case PixelLayout::Argb32:  // JPEG has no alpha: the fourth byte is passed over
            *space = JCS_EXT_BGRX;
            return 4;
        default:
            return 0;
    }
}

bool StartWriting(Writer* writer, const Bitmap& image, EncodedBytes* bytes) {
    if (setjmp(writer->error.jump)) return false;
    jpeg_create_compress(&writer->info);
    writer->destination.manager.init_destination = StartDestination;
    writer->destination.manager.empty_output_buffer = EmptyDestination;
    writer->destination.manager.term_destination = FinishDestination;
    writer->destination.bytes = bytes;
    writer->info.dest = &writer->destination.manager;
    writer->info.image_width = static_cast<JDIMENSION>(image.width);
    writer->info.image_height = static_cast<JDIMENSION>(image.height);
    J_COLOR_SPACE space = JCS_EXT_BGR;
    int components = DirectComponents(image.layout, &space);
    writer->info.input_components = components != 0 ? components : 3;
    writer->info.in_color_space = space;
    // libjpeg's defaults, its quality 75 among them: no encoder parameters are given.
    jpeg_set_defaults(&writer->info);
    jpeg_start_compress(&writer->info, TRUE);
    return true;
}

// One loop per layout that libjpeg cannot take: a row of it as blue, green, red bytes.
void PaletteRow(const Bitmap& image, const std::uint8_t* row, std::uint8_t* bgr) {
    const int bits = BitsPerPixel(image.layout);
    const unsigned mask = (1u << bits) - 1;
    const std::size_t entries = image.palette.size();
    for (int x = 0; x < image.width; ++x) {
        const int bit = x * bits;
        const unsigned index = (row[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
        const std::uint32_t colour = index < entries ? image.palette[index] : 0;  // past the palette: black
        bgr[3 * x] = static_cast<std::uint8_t>(colour);
        bgr[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
        bgr[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
}

std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t Expand6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

void Rgb555Row(const Bitmap& image, const std::uint8_t* row, std::uint8_t* bgr) {
    for (int x = 0; x < image.width; ++x) {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        bgr[3 * x] = Expand5(v & 31);
        bgr[3 * x + 1] = Expand5((v >> 5) & 31);
        bgr[3 * x + 2] = Expand5((v >> 10) & 31);
    }
}

void Rgb565Row(const Bitmap& image, const std::uint8_t* row, std::uint8_t* bgr) {
    for (int x = 0; x < image.width; ++x) {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        bgr[3 * x] = Expand5(v & 31);
        bgr[3 * x + 1] = Expand6((v >> 5) & 63);
        bgr[3 * x + 2] = Expand5(v >> 11);
    }
}

using RowConverter = void (*)(const Bitmap&, const std::uint8_t*, std::uint8_t*);

RowConverter ConverterFor(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Indexed1:
        case PixelLayout::Indexed4:
        case PixelLayout::Indexed8: return PaletteRow;
        case PixelLayout::Rgb555:
        case PixelLayout::Argb1555: return Rgb555Row;
        case PixelLayout::Rgb565: return Rgb565Row;
        default: return nullptr;
    }
}

bool WriteRows(Writer* writer, const Bitmap& image, RowConverter convert, std::uint8_t* bgrRow) {
    if (setjmp(writer->error.jump)) return false;
    jpeg_compress_struct* info = &writer->info;
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW rows[kBatch];
    while (info->next_scanline < info->image_height) {
        JDIMENSION n = 1;
        if (convert != nullptr) {
            convert(image, image.Row(static_cast<int>(info->next_scanline)), bgrRow);
            rows[0] = bgrRow;
        } else {
            // Handed over as they lie: libjpeg only reads the rows it is given.
            n = std::min<JDIMENSION>(kBatch, info->image_height - info->next_scanline);
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = const_cast<JSAMPROW>(image.Row(static_cast<int>(info->next_scanline + i)));
        }
        jpeg_write_scanlines(info, rows, n);
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Bitmap* picture) {
    Reader reader{};
    reader.info.err = jpeg_std_error(&reader.error.manager);
    reader.error.manager.error_exit = OnError;
    reader.error.manager.output_message = OnMessage;
    bool ok = StartReading(&reader, data, size);
    std::vector<std::uint8_t> cmykRow;
    if (ok) {
        jpeg_decompress_struct& info = reader.info;
        bool gray = info.out_color_space == JCS_GRAYSCALE;
        ok = info.output_width <= INT32_MAX && info.output_height <= INT32_MAX &&
             AllocateBitmap(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                            gray ? PixelLayout::Indexed8 : PixelLayout::Rgb24, picture);
        if (ok && gray) {
            picture->palette.resize(256);
            for (std::uint32_t i = 0; i < 256; ++i) picture->palette[i] = i << 16 | i << 8 | i;
        }
        if (ok && reader.cmyk) cmykRow.resize(static_cast<std::size_t>(info.output_width) * 4);
    }
    if (ok) ok = ReadRows(&reader, picture, cmykRow.data());
    jpeg_destroy_decompress(&reader.info);
    return ok;
}

bool EncodeJpeg(const Bitmap& image, EncodedBytes* bytes) {
    J_COLOR_SPACE space;
    const bool direct = DirectComponents(image.layout, &space) != 0;
    RowConverter convert = direct ? nullptr : ConverterFor(image.layout);
    if (!direct && convert == nullptr) return false;  // a layout no codec of ours makes
    std::vector<std::uint8_t> bgrRow(convert != nullptr ? static_cast<std::size_t>(image.width) * 3 : 0);
    bytes->clear();
    Writer writer{};
    writer.info.err = jpeg_std_error(&writer.error.manager);
    writer.error.manager.error_exit = OnError;
    writer.error.manager.output_message = OnMessage;
    bool ok = StartWriting(&writer, image, bytes) && WriteRows(&writer, image, convert, bgrRow.data());
    jpeg_destroy_compress(&writer.info);
    if (!ok) bytes->clear();
    return ok;
}

}  // namespace kesto::platform::imaging
