// Kesto_BmpToJpeg: decode an image file and encode it again with the encoder that the
// destination's extension names. Only a missing source is reported.
#include "photo/jpeg_conversion.h"

#include <cctype>
#include <cstdint>
#include <mutex>
#include <new>

#include "KestoIDCardAPI.h"

namespace kesto {

namespace {

// As many entries as an 8-bit index can address; LoadDecoded refuses an indexed image whose
// palette is empty or larger.
constexpr std::size_t kMaxPaletteEntries = 256;

// The one lock of the conversion: the count of image objects and the service's start and stop.
std::mutex g_imagingMutex;
int g_imageObjects = 0;
// Set only by a start that succeeded, so after a failed start the next load or encode tries again.
bool g_imagingRunning = false;

// Starts the service on first use rather than when an image object is made. Both callers are
// handed an ImageObject, and its place in the count keeps another object's destructor from
// stopping the service once the lock is released here.
bool EnsureImagingStarted() {
    std::lock_guard<std::mutex> lock(g_imagingMutex);
    if (!g_imagingRunning) g_imagingRunning = platform::StartImaging();
    return g_imagingRunning;
}

struct MemoryFormat {
    platform::PixelLayout layout;
    bool alpha;
};

// What the in-memory image holds as it is keeps its layout; a layout with alpha becomes
// 32 bits with alpha; everything else is drawn into 32 bits without alpha.
MemoryFormat ChooseMemoryFormat(platform::PixelLayout decoded) {
    using platform::PixelLayout;
    switch (decoded) {
        case PixelLayout::Indexed1:
        case PixelLayout::Indexed4:
        case PixelLayout::Indexed8:
        case PixelLayout::Rgb555:
        case PixelLayout::Rgb565:
        case PixelLayout::Rgb24:
        case PixelLayout::Rgb32:
            return {decoded, false};
        // Argb32 itself equals the decoded layout, so LoadDecoded keeps its rows; the other four
        // differ from the result and are redrawn.
        case PixelLayout::Argb1555:
        case PixelLayout::Argb32:
        case PixelLayout::PArgb32:
        case PixelLayout::Argb64:
        case PixelLayout::PArgb64:
            return {PixelLayout::Argb32, true};
        case PixelLayout::Gray16:
        case PixelLayout::Rgb48:
        case PixelLayout::Other:
            break;
    }
    return {PixelLayout::Rgb32, false};
}

bool IsIndexed(platform::PixelLayout layout) {
    return layout == platform::PixelLayout::Indexed1 || layout == platform::PixelLayout::Indexed4 ||
           layout == platform::PixelLayout::Indexed8;
}

// Rows of a device-independent bitmap: whole 32-bit words.
bool CreateBitmap(int width, int height, MemoryFormat format, platform::Bitmap* bitmap) {
    // A negative size would turn into a huge unsigned number in the casts below, and a width of 0
    // is what ImageObject::Empty takes for no image.
    if (width <= 0 || height <= 0) return false;
    std::uint64_t rowBits = static_cast<std::uint64_t>(width) * platform::BitsPerPixel(format.layout);
    // Rounds up to whole words: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4 gives
    // 32 bytes, two of them padding.
    std::uint64_t stride = (rowBits + 31) / 32 * 4;
    std::uint64_t bytes = stride * static_cast<std::uint64_t>(height);
    // Tested in 64 bits, before the byte count is narrowed to size_t and the stride to int.
    if (stride > INT32_MAX || bytes > SIZE_MAX / 2) return false;
    bitmap->pixels.assign(static_cast<std::size_t>(bytes), 0);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->layout = format.layout;
    bitmap->alpha = format.alpha;
    bitmap->stride = static_cast<int>(stride);
    return true;
}

// Fills bitmap in one of three ways: taking over the decoded rows, copying them, or drawing them
// into another layout. A failure can leave bitmap half set up, so LoadImageFile passes a local
// one.
bool LoadDecoded(platform::DecodedImage& decoded, platform::Bitmap* bitmap) {
    platform::DecodedImageInfo info = platform::DescribeDecodedImage(decoded);
    MemoryFormat format = ChooseMemoryFormat(info.layout);
    // Kept as decoded: the service's own rows are taken over where it allows, else copied.
    if (format.layout == info.layout && platform::MoveDecodedRows(decoded, bitmap)) {
        bitmap->alpha = format.alpha;
        // Once the rows are taken over, an indexed image without a usable palette fails the load;
        // it does not fall through to the copy below.
        return !IsIndexed(format.layout) || (!bitmap->palette.empty() && bitmap->palette.size() <= kMaxPaletteEntries);
    }
    if (!CreateBitmap(info.width, info.height, format, bitmap)) return false;
    if (IsIndexed(format.layout)) {
        std::vector<std::uint32_t> palette = platform::DecodedImagePalette(decoded);
        if (palette.empty() || palette.size() > kMaxPaletteEntries) return false;
        bitmap->palette.reserve(palette.size());
        // Clears the top byte, so an entry 0xFF102030 is stored as 0x00102030.
        for (std::uint32_t entry : palette) bitmap->palette.push_back(entry & 0x00FFFFFFu);
    }
    if (format.layout == info.layout) {
        std::uint64_t rowBits = static_cast<std::uint64_t>(info.width) * platform::BitsPerPixel(info.layout);
        // The bytes of a row that hold pixels, without the padding: 10 pixels of 1 bit need (10 +
        // 7) / 8 = 2 bytes of a 4-byte stride.
        int rowBytes = static_cast<int>((rowBits + 7) / 8);
        return platform::CopyDecodedRows(decoded, bitmap->pixels.data(), bitmap->stride, rowBytes);
    }
    // Reached only when the layout changes. ChooseMemoryFormat keeps the indexed layouts, so the
    // target here is Argb32 or Rgb32 and needs no palette.
    return platform::DrawDecodedImage(decoded, bitmap);
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter for bytes from 0x80 up: as a plain char they can be negative, which
        // std::tolower does not accept.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

ImageObject::ImageObject() {
    std::lock_guard<std::mutex> lock(g_imagingMutex);
    ++g_imageObjects;
}

ImageObject::~ImageObject() {
    std::lock_guard<std::mutex> lock(g_imagingMutex);
    // The decrement stands first so that it happens even when the service never started. Stopping
    // under the lock keeps a start on another thread from falling between the stop and the cleared
    // flag.
    if (--g_imageObjects == 0 && g_imagingRunning) {
        platform::StopImaging();
        g_imagingRunning = false;
    }
}

bool LoadImageFile(const std::string& path, ImageObject* image) {
    try {
        if (!EnsureImagingStarted()) return false;
        platform::DecodedImagePtr decoded = platform::DecodeImageFile(path);
        if (!decoded) return false;
        platform::Bitmap bitmap;
        if (!LoadDecoded(*decoded, &bitmap)) return false;
        // The only change to image, made after every step that can fail, so a failed load leaves
        // it as it was.
        image->bitmap = std::move(bitmap);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string FileExtension(const std::string& path) {
    // Both separators count, so a Windows path reads the same on every platform.
    std::string::size_type nameStart = path.find_last_of("\\/");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::string::size_type dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: "a.b/photo" has no extension, while
    // "a.b/photo.jpg" gives ".jpg".
    if (dot == std::string::npos || dot < nameStart) return std::string();
    return path.substr(dot);
}

const platform::ImageEncoder* FindEncoder(const std::vector<platform::ImageEncoder>& encoders,
                                          const std::string& extension) {
    // A name without a dot has no extension to select an encoder by.
    if (extension.empty()) return nullptr;
    for (const platform::ImageEncoder& encoder : encoders) {
        std::string::size_type start = 0;
        // Takes the patterns between semicolons one by one. For "*.jpg;*.jpeg" the first ends at 5
        // and the second runs from 6 to 12; start then becomes 13, past the size of 12, and the
        // loop ends.
        while (start <= encoder.extensions.size()) {
            std::string::size_type end = encoder.extensions.find(';', start);
            if (end == std::string::npos) end = encoder.extensions.size();
            if (EqualIgnoringCase(FileExtension(encoder.extensions.substr(start, end - start)), extension))
                return &encoder;
            start = end + 1;
        }
    }
    return nullptr;
}

bool EncodeImageFile(const ImageObject& image, const std::string& path, platform::EncodedBytes* bytes) {
    try {
        if (!EnsureImagingStarted()) return false;
        // Kept in a local until the encoding is done, because FindEncoder returns a pointer into
        // this vector.
        std::vector<platform::ImageEncoder> encoders = platform::ListImageEncoders();
        const platform::ImageEncoder* encoder = FindEncoder(encoders, FileExtension(path));
        // The null test must come before the encoder is dereferenced. An image whose load failed
        // is still empty and is turned away here.
        return encoder != nullptr && !image.Empty() && platform::EncodeImage(image.bitmap, *encoder, bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool SaveImageFile(const ImageObject& image, const std::string& path) {
    try {
        // The whole file is encoded before the destination is touched.
        platform::EncodedBytes bytes;
        if (!EncodeImageFile(image, path, &bytes)) return false;
        platform::RemoveLeftoversBeside(path);
        return platform::ReplaceFileContents(path, bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int ConvertImageFile(const char* source, const char* destination) {
    // A null source names no file; a null destination names nothing to write.
    if (source == nullptr) return KESTO_E_NO_SOURCE;
    try {
        ImageObject image;
        std::string sourcePath(source);
        std::string destinationPath(destination != nullptr ? destination : "");
        // The source is looked for only when it cannot be loaded: one look fewer for a picture.
        if (!LoadImageFile(sourcePath, &image) && !platform::EntryExists(sourcePath)) return KESTO_E_NO_SOURCE;
        if (destination != nullptr) SaveImageFile(image, destinationPath);
        return KESTO_OK;
    } catch (const std::bad_alloc&) {
        return KESTO_OK;
    }
}

int ConvertImageToBytes(const std::string& source, const std::string& destination, platform::EncodedBytes* bytes) {
    try {
        ImageObject image;
        // Cleared before the load, so that the early return below also leaves it empty.
        bytes->clear();
        // The source is looked for only when it cannot be loaded: a read's own file is there.
        if (!LoadImageFile(source, &image)) return platform::EntryExists(source) ? KESTO_OK : KESTO_E_NO_SOURCE;
        // A failed encode may have left something in bytes, and callers are promised an empty
        // result.
        if (!EncodeImageFile(image, destination, bytes)) bytes->clear();
        return KESTO_OK;
    } catch (const std::bad_alloc&) {
        bytes->clear();
        return KESTO_OK;
    }
}

void StopImagingAtUnload() {
    std::lock_guard<std::mutex> lock(g_imagingMutex);
    // Does not look at the object count. Clearing the flag makes the destructor of an object that
    // outlives this call skip its own stop.
    if (g_imagingRunning) {
        platform::StopImaging();
        g_imagingRunning = false;
    }
}

namespace testing {
// The lock makes the value consistent, but another thread may change it as soon as the function
// returns.
int ImageObjectCount() {
    std::lock_guard<std::mutex> lock(g_imagingMutex);
    return g_imageObjects;
}
bool ImagingRunning() {
    std::lock_guard<std::mutex> lock(g_imagingMutex);
    return g_imagingRunning;
}
}  // namespace testing

}  // namespace kesto

// Null paths may be passed straight on, since ConvertImageFile tests both before it builds strings
// from them.
extern "C" KESTO_API int KESTO_CALL Kesto_BmpToJpeg(const char* bmpPath, const char* jpegPath) {
    return kesto::ConvertImageFile(bmpPath, jpegPath);
}
