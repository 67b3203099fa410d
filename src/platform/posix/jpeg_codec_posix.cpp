// JPEG through libjpeg. libjpeg reports errors by a long jump, so each stretch of libjpeg calls
// sits in a function of its own that owns no C++ object; buffers are made between stretches.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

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

struct Writer {
    jpeg_compress_struct info;
    ErrorHandler error;
    unsigned char* output = nullptr;
    unsigned long outputBytes = 0;
};

bool StartWriting(Writer* writer, int width, int height) {
    if (setjmp(writer->error.jump)) return false;
    jpeg_create_compress(&writer->info);
    jpeg_mem_dest(&writer->info, &writer->output, &writer->outputBytes);
    writer->info.image_width = static_cast<JDIMENSION>(width);
    writer->info.image_height = static_cast<JDIMENSION>(height);
    writer->info.input_components = 3;
    writer->info.in_color_space = JCS_EXT_BGR;
    // libjpeg's defaults, its quality 75 among them: no encoder parameters are given.
    jpeg_set_defaults(&writer->info);
    jpeg_start_compress(&writer->info, TRUE);
    return true;
}

bool WriteRows(Writer* writer, const Bitmap& image, std::uint8_t* bgrRow) {
    if (setjmp(writer->error.jump)) return false;
    jpeg_compress_struct* info = &writer->info;
    while (info->next_scanline < info->image_height) {
        const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(info->next_scanline) * image.stride;
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t argb = ReadPixel(image, source, x);
            bgrRow[3 * x] = static_cast<std::uint8_t>(argb);
            bgrRow[3 * x + 1] = static_cast<std::uint8_t>(argb >> 8);
            bgrRow[3 * x + 2] = static_cast<std::uint8_t>(argb >> 16);
        }
        JSAMPROW row = bgrRow;
        jpeg_write_scanlines(info, &row, 1);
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

bool EncodeJpeg(const Bitmap& image, std::vector<std::uint8_t>* bytes) {
    std::vector<std::uint8_t> bgrRow(static_cast<std::size_t>(image.width) * 3);
    Writer writer{};
    writer.info.err = jpeg_std_error(&writer.error.manager);
    writer.error.manager.error_exit = OnError;
    writer.error.manager.output_message = OnMessage;
    bool ok = StartWriting(&writer, image.width, image.height) && WriteRows(&writer, image, bgrRow.data());
    jpeg_destroy_compress(&writer.info);
    try {
        if (ok) bytes->assign(writer.output, writer.output + writer.outputBytes);
    } catch (...) {
        std::free(writer.output);
        throw;
    }
    std::free(writer.output);
    return ok;
}

}  // namespace kesto::platform::imaging
