// The imaging service on Windows: GDI+ through its flat interface.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// GDI+'s headers use min and max, which NOMINMAX keeps out of windows.h.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "platform/platform.h"

namespace gp = Gdiplus::DllExports;

namespace kesto::platform {

// Owns one GDI+ bitmap, which DecodedImageDeleter disposes of. Such images must be gone before
// StopImaging runs, since GDI+ objects may not outlive its shutdown.
struct DecodedImage {
    Gdiplus::GpBitmap* bitmap = nullptr;
};

namespace {

// Filled by StartImaging and handed back in StopImaging; GDI+ calls are valid only between the
// two.
ULONG_PTR g_token = 0;

std::wstring WidePath(const std::string& path) {
    // Paths are in the calling thread's ANSI code page.
    int length = MultiByteToWideChar(CP_THREAD_ACP, 0, path.c_str(), -1, nullptr, 0);
    // With -1 as the source length the count includes the terminator, so "a.png" gives 6 and the
    // resize below cuts it to 5. An empty path gives 1 and ends empty, which DecodeImageFile
    // refuses.
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, path.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// The reverse of WidePath, with the same code page and the same terminator handling; null text
// becomes an empty string.
std::string Narrow(const WCHAR* text) {
    if (text == nullptr) return std::string();
    int length = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

struct LayoutName {
    Gdiplus::PixelFormat gdiplus;
    PixelLayout layout;
};

// Read in both directions, by LayoutOf and FormatOf, so each format and each layout may stand here
// only once: a search stops at the first match.
const LayoutName kLayouts[] = {
    {PixelFormat1bppIndexed, PixelLayout::Indexed1}, {PixelFormat4bppIndexed, PixelLayout::Indexed4},
    {PixelFormat8bppIndexed, PixelLayout::Indexed8}, {PixelFormat16bppGrayScale, PixelLayout::Gray16},
    {PixelFormat16bppRGB555, PixelLayout::Rgb555},   {PixelFormat16bppRGB565, PixelLayout::Rgb565},
    {PixelFormat16bppARGB1555, PixelLayout::Argb1555}, {PixelFormat24bppRGB, PixelLayout::Rgb24},
    {PixelFormat32bppRGB, PixelLayout::Rgb32},       {PixelFormat32bppARGB, PixelLayout::Argb32},
    {PixelFormat32bppPARGB, PixelLayout::PArgb32},   {PixelFormat48bppRGB, PixelLayout::Rgb48},
    {PixelFormat64bppARGB, PixelLayout::Argb64},     {PixelFormat64bppPARGB, PixelLayout::PArgb64},
};

PixelLayout LayoutOf(Gdiplus::PixelFormat format) {
    for (const LayoutName& name : kLayouts)
        if (name.gdiplus == format) return name.layout;
    return PixelLayout::Other;
}

// Leaves *format unset when the layout has no row in the table, so callers must test the result
// before using it.
bool FormatOf(PixelLayout layout, Gdiplus::PixelFormat* format) {
    for (const LayoutName& name : kLayouts) {
        if (name.layout == layout) {
            *format = name.gdiplus;
            return true;
        }
    }
    return false;
}

// Copies rowBytes from each row, leaving out the padding. The two strides are independent: a
// 24-bit row 3 pixels wide has 9 bytes of pixels but a GDI+ stride of 12. The caller's buffer must
// hold height rows at its own stride, and rowBytes must fit within both. GDI+ converts the pixels
// when format is not the bitmap's own.
bool ReadRows(Gdiplus::GpBitmap* bitmap, int width, int height, Gdiplus::PixelFormat format, std::uint8_t* rows,
              int stride, int rowBytes) {
    Gdiplus::GpRect rect(0, 0, width, height);
    Gdiplus::BitmapData data = {};
    if (gp::GdipBitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeRead, format, &data) != Gdiplus::Ok)
        return false;
    const BYTE* source = static_cast<const BYTE*>(data.Scan0);
    for (int y = 0; y < height; ++y)
        std::memcpy(rows + static_cast<std::ptrdiff_t>(y) * stride, source + static_cast<std::ptrdiff_t>(y) * data.Stride,
                    static_cast<std::size_t>(rowBytes));
    // Each successful lock needs this unlock; data.Scan0 is not valid after it.
    gp::GdipBitmapUnlockBits(bitmap, &data);
    return true;
}

// A GDI+ bitmap over an in-memory image's rows, with its colour table for indexed layouts.
Gdiplus::GpBitmap* WrapBitmap(const Bitmap& image) {
    Gdiplus::PixelFormat format;
    if (!FormatOf(image.layout, &format)) return nullptr;
    std::size_t count = image.palette.size();
    // ColorPalette already contains one entry, so this leaves room for one more than count and is
    // large enough even when count is 0.
    std::vector<BYTE> storage(sizeof(Gdiplus::ColorPalette) + count * sizeof(Gdiplus::ARGB));
    Gdiplus::GpBitmap* bitmap = nullptr;
    // GDI+ only reads these rows while it encodes.
    BYTE* rows = const_cast<BYTE*>(image.Row(0));
    // GDI+ does not copy the rows, so image must outlive the returned bitmap and keep its rows in
    // place. The stride must be a multiple of 4.
    if (gp::GdipCreateBitmapFromScan0(image.width, image.height, image.stride, format, rows, &bitmap) != Gdiplus::Ok)
        return nullptr;
    if (format & PixelFormatIndexed) {
        Gdiplus::ColorPalette* palette = reinterpret_cast<Gdiplus::ColorPalette*>(storage.data());
        palette->Flags = 0;
        palette->Count = static_cast<UINT>(count);
        // The colour table's fourth byte is not alpha: every entry is opaque.
        for (std::size_t i = 0; i < count; ++i) palette->Entries[i] = 0xFF000000u | image.palette[i];
        // An indexed image without colours is refused, because its pixel values would have no
        // meaning. The bitmap already exists here and must be disposed of before leaving.
        if (count == 0 || gp::GdipSetImagePalette(bitmap, palette) != Gdiplus::Ok) {
            gp::GdipDisposeImage(bitmap);
            return nullptr;
        }
    }
    return bitmap;
}

}  // namespace

// Must succeed before any other function here uses GDI+.
bool StartImaging() {
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&g_token, &input, nullptr) == Gdiplus::Ok;
}

void StopImaging() {
    Gdiplus::GdiplusShutdown(g_token);
    g_token = 0;
}

void DecodedImageDeleter::operator()(DecodedImage* image) const {
    // The bitmap is null when decoding failed and DecodeImageFile drops its half-made image.
    if (image->bitmap != nullptr) gp::GdipDisposeImage(image->bitmap);
    delete image;
}

DecodedImagePtr DecodeImageFile(const std::string& path) {
    std::wstring wide = WidePath(path);
    if (wide.empty()) return nullptr;
    DecodedImagePtr image(new DecodedImage);
    // GDI+ keeps the file locked until the bitmap is disposed of, so the file cannot be replaced
    // or deleted while the returned image lives.
    if (gp::GdipCreateBitmapFromFile(wide.c_str(), &image->bitmap) != Gdiplus::Ok) {
        image->bitmap = nullptr;
        return nullptr;
    }
    return image;
}

DecodedImageInfo DescribeDecodedImage(const DecodedImage& image) {
    UINT width = 0, height = 0;
    Gdiplus::PixelFormat format = PixelFormatUndefined;
    gp::GdipGetImageWidth(image.bitmap, &width);
    gp::GdipGetImageHeight(image.bitmap, &height);
    gp::GdipGetImagePixelFormat(image.bitmap, &format);
    // GDI+ reports unsigned sizes; the clamp keeps the conversion to int from turning negative. A
    // format outside kLayouts is reported as Other.
    return DecodedImageInfo{static_cast<int>(std::min<UINT>(width, INT_MAX)),
                            static_cast<int>(std::min<UINT>(height, INT_MAX)), LayoutOf(format)};
}

std::vector<std::uint32_t> DecodedImagePalette(const DecodedImage& image) {
    std::vector<std::uint32_t> colours;
    INT size = 0;
    // An empty result stands for both a failed query and a size too small for the header and one
    // entry.
    if (gp::GdipGetImagePaletteSize(image.bitmap, &size) != Gdiplus::Ok ||
        size < static_cast<INT>(sizeof(Gdiplus::ColorPalette)))
        return colours;
    std::vector<BYTE> storage(static_cast<std::size_t>(size));
    Gdiplus::ColorPalette* palette = reinterpret_cast<Gdiplus::ColorPalette*>(storage.data());
    if (gp::GdipGetImagePalette(image.bitmap, palette, size) != Gdiplus::Ok) return colours;
    // The entries that fit in the buffer after the 8-byte header: 1032 bytes give (1032 - 8) / 4 =
    // 256. Taking the smaller of this and Count keeps the loop inside storage.
    UINT room = static_cast<UINT>((static_cast<std::size_t>(size) - offsetof(Gdiplus::ColorPalette, Entries)) /
                                  sizeof(Gdiplus::ARGB));
    UINT count = std::min(palette->Count, room);
    // Drops the alpha byte that WrapBitmap sets again when encoding: 0xFF102030 becomes
    // 0x00102030.
    for (UINT i = 0; i < count; ++i) colours.push_back(palette->Entries[i] & 0x00FFFFFFu);
    return colours;
}

// Asks for the bitmap's own format, so the pixels arrive unconverted, even for a layout reported
// as Other. The caller has to derive rowBytes from that format.
bool CopyDecodedRows(const DecodedImage& image, std::uint8_t* rows, int stride, int rowBytes) {
    DecodedImageInfo info = DescribeDecodedImage(image);
    Gdiplus::PixelFormat format = PixelFormatUndefined;
    gp::GdipGetImagePixelFormat(image.bitmap, &format);
    return ReadRows(image.bitmap, info.width, info.height, format, rows, stride, rowBytes);
}

bool MoveDecodedRows(DecodedImage&, Bitmap*) {
    // GDI+ keeps its rows to itself: they are copied out.
    return false;
}

// Converts any decoded format to 32 bits by drawing on a temporary canvas and copying its rows
// out. Pixels replace the canvas, alpha included, rather than blend with it. The target's rows are
// written only after drawing has succeeded.
bool DrawDecodedImage(const DecodedImage& image, Bitmap* target) {
    Gdiplus::PixelFormat format;
    // Both accepted layouts take 4 bytes a pixel, which the row size passed to ReadRows relies on.
    if ((target->layout != PixelLayout::Rgb32 && target->layout != PixelLayout::Argb32) ||
        !FormatOf(target->layout, &format))
        return false;
    Gdiplus::GpBitmap* canvas = nullptr;
    // With no rows and a stride of 0, GDI+ allocates the canvas memory itself.
    if (gp::GdipCreateBitmapFromScan0(target->width, target->height, 0, format, nullptr, &canvas) != Gdiplus::Ok)
        return false;
    Gdiplus::GpGraphics* graphics = nullptr;
    bool ok = gp::GdipGetImageGraphicsContext(canvas, &graphics) == Gdiplus::Ok;
    if (ok) {
        // One source pixel to one target pixel, whatever resolution the file states.
        gp::GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceCopy);
        // Nearest neighbour keeps colours from mixing, and the half-pixel offset lines up pixel
        // centres so that the edges do not shift.
        gp::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeNearestNeighbor);
        gp::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
        // The explicit size overrides the file's resolution, but also stretches: pixels map one to
        // one only if target has the image's dimensions.
        ok = gp::GdipDrawImageRectI(graphics, image.bitmap, 0, 0, target->width, target->height) == Gdiplus::Ok;
        // The graphics object goes first, so that drawing is finished before ReadRows locks the
        // canvas.
        gp::GdipDeleteGraphics(graphics);
    }
    if (ok) ok = ReadRows(canvas, target->width, target->height, format, target->Row(0), target->stride,
                          target->width * 4);
    gp::GdipDisposeImage(canvas);
    return ok;
}

std::vector<ImageEncoder> ListImageEncoders() {
    std::vector<ImageEncoder> encoders;
    UINT count = 0, bytes = 0;
    if (gp::GdipGetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0) return encoders;
    // The block is larger than count structures: the strings they point to lie in it too, so
    // Narrow must copy them while storage lives.
    std::vector<BYTE> storage(bytes);
    Gdiplus::ImageCodecInfo* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
    if (gp::GdipGetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return encoders;
    for (UINT i = 0; i < count; ++i) {
        ImageEncoder encoder;
        encoder.format = Narrow(codecs[i].FormatDescription);
        encoder.mimeType = Narrow(codecs[i].MimeType);
        encoder.extensions = Narrow(codecs[i].FilenameExtension);
        // The raw 16 bytes of the CLSID, which may include zeros, hence the explicit length.
        // EncodeImage checks that length and copies them back.
        encoder.key.assign(reinterpret_cast<const char*>(&codecs[i].Clsid), sizeof(CLSID));
        encoders.push_back(encoder);
    }
    return encoders;
}

bool EncodeImage(const Bitmap& image, const ImageEncoder& encoder, EncodedBytes* bytes) {
    if (encoder.key.size() != sizeof(CLSID) || !image.RowsInside()) return false;
    CLSID clsid;
    std::memcpy(&clsid, encoder.key.data(), sizeof clsid);
    Gdiplus::GpBitmap* bitmap = WrapBitmap(image);
    if (bitmap == nullptr) return false;
    IStream* stream = nullptr;
    // TRUE ties the memory to the stream: the last Release frees it, so the handle is never freed
    // here and the bytes must be copied out first.
    bool ok = CreateStreamOnHGlobal(nullptr, TRUE, &stream) == S_OK;
    if (ok) ok = gp::GdipSaveImageToStream(bitmap, stream, &clsid, nullptr) == Gdiplus::Ok;
    // Disposed of whether or not saving worked; the bitmap borrows image's rows and is not needed
    // after this.
    gp::GdipDisposeImage(bitmap);
    HGLOBAL memory = nullptr;
    STATSTG stat = {};
    // The length comes from Stat, as the memory block can be larger than what was written: 1000
    // encoded bytes may sit in a block of 1024. The comparison with GlobalSize keeps the copy
    // within the block.
    if (ok) ok = GetHGlobalFromStream(stream, &memory) == S_OK && stream->Stat(&stat, STATFLAG_NONAME) == S_OK &&
                 stat.cbSize.QuadPart <= GlobalSize(memory);
    if (ok) {
        const BYTE* data = static_cast<const BYTE*>(GlobalLock(memory));
        ok = data != nullptr;
        if (ok) {
            // The assignment can throw when memory runs out, and nothing else would unlock the
            // block and release the stream.
            try {
                bytes->assign(data, data + static_cast<std::size_t>(stat.cbSize.QuadPart));
            } catch (...) {
                GlobalUnlock(memory);
                stream->Release();
                throw;
            }
            GlobalUnlock(memory);
        }
    }
    // Null only when the stream could not be created.
    if (stream != nullptr) stream->Release();
    return ok;
}

}  // namespace kesto::platform
