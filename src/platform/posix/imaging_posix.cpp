/*
 * Turns picture files into bitmaps and bitmaps into encoded bytes. Decoding reads the whole file
 * into memory, picks a codec by its leading bytes and keeps the result in a DecodedImage, whose
 * rows are then copied out, moved out or drawn onto a 32-bit bitmap. Encoding goes the other way,
 * choosing the codec by the encoder's key. The codecs share AllocateBitmap for size limits and row
 * layout, and drawing reads its source through ReadPixel.
 */
#include "platform/posix/imaging_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kesto::platform {

namespace {

// Larger files are no photo this library is meant for; they are refused unread.
constexpr off_t kMaxFileBytes = 256 * 1024 * 1024;

// On failure the buffer may already be resized and partly filled, so its contents count only when
// this returns true.
bool ReadWholeFile(const std::string& path, PixelBytes* bytes) {
    // Non-blocking, so a FIFO at the name cannot hang the call; only regular files are read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // fstat looks at the open descriptor, not the name, so the file checked is the one read even
    // if the name is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes;
    if (ok) {
        bytes->resize(static_cast<std::size_t>(st.st_size));  // not cleared: read over at once
        std::size_t done = 0;
        while (ok && done < bytes->size()) {
            // read may deliver less than asked, so the loop goes on from done until the size is
            // reached.
            ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file ended before its stated size; failing here keeps the unread tail
            // of the buffer from being used.
            if (n <= 0) ok = false;
            else done += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ok;
}

// Repeats the top bits in the low ones so the full range is reached: 31 gives 248 | 7 = 255, where
// a plain shift would stop at 248.
std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t Expand6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

std::uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) { return a << 24 | r << 16 | g << 8 | b; }

}  // namespace

namespace imaging {

// A refused size leaves the bitmap untouched. With sizeOnly the stride is still set but the pixels
// are empty, so the caller must supply storage before rows are read.
bool AllocateBitmap(int width, int height, PixelLayout layout, Bitmap* bitmap, bool sizeOnly) {
    if (width <= 0 || height <= 0) return false;
    // Widened before multiplying, since the product of two ints can overflow an int.
    std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > kMaxPixels) return false;
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, 16 bytes.
    std::uint64_t stride = (static_cast<std::uint64_t>(width) * BitsPerPixel(layout) + 31) / 32 * 4;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->layout = layout;
    bitmap->alpha = layout == PixelLayout::Argb32 || layout == PixelLayout::Argb1555;
    bitmap->stride = static_cast<int>(stride);
    bitmap->origin = 0;
    bitmap->palette.clear();
    if (sizeOnly) bitmap->pixels.clear();
    else bitmap->pixels.assign(static_cast<std::size_t>(stride * static_cast<std::uint64_t>(height)), 0);
    return true;
}

// Neither x nor the row's length is checked here; the caller keeps x within the image's width.
std::uint32_t ReadPixel(const Bitmap& image, const std::uint8_t* row, int x) {
    unsigned index = 0;
    switch (image.layout) {
        case PixelLayout::Indexed1:
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            index = (row[x >> 3] >> (7 - (x & 7))) & 1u;
            break;
        case PixelLayout::Indexed4:
            // Even x takes the high half of the byte, odd x the low half.
            index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
            break;
        case PixelLayout::Indexed8:
            index = row[x];
            break;
        case PixelLayout::Rgb555:
        case PixelLayout::Argb1555: {
            unsigned v = row[2 * x] | row[2 * x + 1] << 8;
            // The top bit is alpha in Argb1555 alone: 0x7C00 is opaque red as Rgb555 but fully
            // transparent red as Argb1555.
            unsigned a = image.layout == PixelLayout::Rgb555 || (v & 0x8000u) ? 255 : 0;
            return Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
        }
        case PixelLayout::Rgb565: {
            unsigned v = row[2 * x] | row[2 * x + 1] << 8;
            return Argb(255, Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31));
        }
        case PixelLayout::Rgb24:
            return Argb(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        case PixelLayout::Rgb32:
            return Argb(255, row[4 * x + 2], row[4 * x + 1], row[4 * x]);
        case PixelLayout::Argb32:
            return Argb(row[4 * x + 3], row[4 * x + 2], row[4 * x + 1], row[4 * x]);
        default:
            // No codec of ours produces the other layouts.
            return Argb(255, 0, 0, 0);
    }
    // Opacity is forced, so whatever a palette entry holds in its top byte has no effect.
    return index < image.palette.size() ? 0xFF000000u | image.palette[index] : Argb(255, 0, 0, 0);
}

}  // namespace imaging

bool StartImaging() {
    // libjpeg and libpng keep no process-wide state: nothing to start or stop.
    return true;
}

void StopImaging() {}

void DecodedImageDeleter::operator()(DecodedImage* image) const { delete image; }

// Returns null when the file can't be read, its leading bytes match no codec, or the codec fails;
// a partly decoded picture is freed with its pointer.
DecodedImagePtr DecodeImageFile(const std::string& path) {
    PixelBytes bytes;
    if (!ReadWholeFile(path, &bytes)) return nullptr;
    DecodedImagePtr image(new DecodedImage);
    // This points into bytes, which the BMP branch gives away; the JPEG and PNG branches leave
    // bytes in place, so the pointer holds for them.
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    // The content decides, as it does for the Windows service, not the file's name.
    bool ok = false;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        ok = imaging::DecodeBmp(std::move(bytes), &image->picture);
    else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        ok = imaging::DecodeJpeg(data, size, &image->picture);
    else if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        ok = imaging::DecodePng(data, size, &image->picture);
    if (!ok) return nullptr;
    return image;
}

DecodedImageInfo DescribeDecodedImage(const DecodedImage& image) {
    return DecodedImageInfo{image.picture.width, image.picture.height, image.picture.layout};
}

std::vector<std::uint32_t> DecodedImagePalette(const DecodedImage& image) { return image.picture.palette; }

// The caller's rows must have room for picture.height rows, stride bytes apart; a negative stride
// fills them upwards from the given pointer.
bool CopyDecodedRows(const DecodedImage& image, std::uint8_t* rows, int stride, int rowBytes) {
    const Bitmap& picture = image.picture;
    // A stride's sign is direction, so its magnitude is what limits the bytes a row can give.
    if (rowBytes > std::abs(picture.stride)) return false;
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(rows + static_cast<std::ptrdiff_t>(y) * stride, picture.Row(y), rowBytes);
    return true;
}

bool MoveDecodedRows(DecodedImage& image, Bitmap* bitmap) {
    *bitmap = std::move(image.picture);
    // Moving can leave width, height and stride behind, so the source is reset rather than left
    // describing rows it has handed over.
    image.picture = Bitmap();
    return true;
}

bool DrawDecodedImage(const DecodedImage& image, Bitmap* target) {
    const Bitmap& picture = image.picture;
    // The loop below writes four bytes per pixel, which would overrun the rows of a narrower
    // layout.
    if (target->layout != PixelLayout::Rgb32 && target->layout != PixelLayout::Argb32) return false;
    bool keepAlpha = target->layout == PixelLayout::Argb32;
    // Nothing is scaled: the top left corners are aligned, the larger picture is clipped, and
    // target pixels beyond the source keep their value.
    int width = std::min(picture.width, target->width);
    int height = std::min(picture.height, target->height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = picture.Row(y);
        std::uint8_t* out = target->Row(y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t argb = imaging::ReadPixel(picture, source, x);
            out[4 * x] = static_cast<std::uint8_t>(argb);
            out[4 * x + 1] = static_cast<std::uint8_t>(argb >> 8);
            out[4 * x + 2] = static_cast<std::uint8_t>(argb >> 16);
            // Alpha is copied, not blended; an Rgb32 target gets 0xFF in its fourth byte.
            out[4 * x + 3] = keepAlpha ? static_cast<std::uint8_t>(argb >> 24) : 0xFF;
        }
    }
    return true;
}

std::vector<ImageEncoder> ListImageEncoders() {
    // The formats we have, with the names, order and patterns that GDI+ gives them.
    return {
        {"BMP", "image/bmp", "*.BMP;*.DIB;*.RLE", "bmp"},
        {"JPEG", "image/jpeg", "*.JPG;*.JPEG;*.JPE;*.JFIF", "jpeg"},
        {"PNG", "image/png", "*.PNG", "png"},
    };
}

bool EncodeImage(const Bitmap& image, const ImageEncoder& encoder, EncodedBytes* bytes) {
    // Checked before a codec is chosen, because the encoders then read the rows through raw
    // pointers.
    if (!image.RowsInside()) return false;
    if (encoder.key == "bmp") return imaging::EncodeBmp(image, bytes);
    if (encoder.key == "jpeg") return imaging::EncodeJpeg(image, bytes);
    if (encoder.key == "png") return imaging::EncodePng(image, bytes);
    return false;
}

}  // namespace kesto::platform
