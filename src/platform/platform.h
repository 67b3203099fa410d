// The operating system as the library sees it. One implementation per platform, chosen by
// the build (src/platform/win32/, src/platform/posix/); nothing of the library's logic here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kesto::platform {

// ---- Text ------------------------------------------------------------------------------

// Converts the zero-terminated UCS-2LE string at source, terminator included, into at most
// destinationBytes bytes of the ANSI code page (CP936 on POSIX); characters the code page
// cannot hold become '?'. Writes what fits; the outcome is not reported.
void WideToAnsi(const std::uint16_t* source, char* destination, int destinationBytes);

// The text of a path component as the file system spells it: unchanged on Windows; GBK
// turned into UTF-8 on POSIX, the user-defined codes into the private-use characters that
// WideToAnsi takes them from, and what cannot be converted into '_'.
std::string PathText(const std::string& ansiText);

// ---- Directories and paths -------------------------------------------------------------

// Makes dir the process's current directory; false when it cannot (the directory is unchanged).
bool ChangeDirectory(const std::string& dir);

// True where the system can tell, without the cost of a change, that ChangeDirectory(dir)
// would succeed and leave the current directory as it is: dir names the current directory
// exactly as the system spells it and is still a directory (Windows). Always false on POSIX,
// whose change costs next to nothing.
bool IsCurrentDirectory(const std::string& dir);

// Full path of the process's executable file (not of this library); empty on failure.
std::string ExecutablePath();

// Where photo files go when the photo directory cannot be used: "C:" on Windows; on POSIX a
// folder private to the user ($XDG_RUNTIME_DIR/KestoIDCardAPI, else
// ~/.cache/KestoIDCardAPI), made with mode 0700 at each call and refused (empty) when it is
// not a real directory of this user's with no access for group or others.
const char* FallbackDirectory();

// The separator put between a directory and a file name: '\\' or '/'.
char PathSeparator();

// The fixed file that decoded Base64 text is written to: "C:\temp.jpg" or "/tmp/temp.jpg",
// whatever the environment, for callers size their buffer from it (16 bytes).
const char* FixedBase64PhotoFile();

// The longest path, in bytes without its terminator, that a library given 8-bit paths (the
// photo decoder) can open: MAX_PATH - 1 on Windows, PATH_MAX - 1 on POSIX. The calls below
// take longer ones (Windows: through the \\?\ form, which the decoder is never given).
std::size_t LongestPlainPath();

// ---- Files -----------------------------------------------------------------------------
// Nothing here opens an entry that is not a regular file: a link (reparse point), a
// directory, a FIFO or a device at the name makes the call fail, and no call waits on one.

// Creates or truncates a regular file for writing ("wb" or "w"). Null on failure.
std::FILE* CreateOutputFile(const std::string& path, bool binary);

// Opens an existing regular file for reading in binary mode, shared with no other opener
// where the system can refuse sharing. Null on failure.
std::FILE* OpenInputFileExclusive(const std::string& path);

// The whole content of a regular file, read with one sized read into memory that is not
// cleared first. The file is opened without waiting (a FIFO or device is refused unread) and,
// where the system can refuse sharing, shared with no other opener. False, with nothing kept,
// when it is no regular file, holds more than maxBytes, or cannot be read whole.
struct FileBytes {
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
};
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, FileBytes* bytes);

// Deletes a file (a link itself, not its target); false when it cannot.
bool RemoveFile(const std::string& path);

// True when a directory entry of that name exists (a file or a directory).
bool EntryExists(const std::string& path);

// True when the entry of that name is itself a regular file (not a link to one).
bool IsRegularFile(const std::string& path);

// The size in bytes of the entry of that name when it is itself a regular file; -1 otherwise.
long long RegularFileSize(const std::string& path);

// Who a file the library writes is for, on POSIX (Windows files take their folder's access).
// Caller and OwnerOnly: a replaced regular file of this user's own, with no other name, keeps
// its mode; anything else at the name (another user's file, a link) passes nothing on, and the
// file is 0600 (never wider than the umask allows).
enum class FileAccess {
    Caller,     // on a free name 0644 less the umask, as any program's new file
    OwnerOnly,  // on a free name 0600: card data is personal
    Fixed,      // 0600 whatever it replaces: a name in the folder all users share
};

// Makes path a file holding exactly the size bytes at data: they go to a new file beside it,
// which then takes the name, replacing a file (or a link) of that name; its mode follows
// access. False on failure (every write and the close are checked; a sticky folder refuses
// another user's entry at the name); then nothing new remains and a file that had the name
// is as it was.
bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size,
                         FileAccess access = FileAccess::Caller);

// True when another user may rename or remove entries in the folder that holds path (or in
// the current directory when path names none): a folder of another user's, or one writable by
// group or others, unless it is sticky. There a name this process made may be swapped for
// another's entry at any moment. Always false on Windows, where a folder's access list decides.
bool OthersCanReplaceEntries(const std::string& path);

// Makes, beside path, the two files of one decoder run under a new name of this process's own
// (unguessable, taken with O_CREAT|O_EXCL and a new name at each collision): first an empty
// "<stem>.Bmp", so that the decoder's output goes to a file this process made, then
// "<stem>.WLT" holding exactly size bytes (0600 on POSIX). The stem ("<folder><name>", no
// suffix), or empty on failure, when nothing of it remains.
std::string CreateDecoderFiles(const std::string& path, const void* data, std::size_t size);

// True when the entry of that name is itself a directory (a link to one is not; on Windows a
// directory junction is), which no file can be renamed onto.
bool IsDirectoryEntry(const std::string& path);

// Renames the regular file from to the name to on the same volume, replacing a file or link
// of that name without following it; its mode follows access, its own mode standing for the
// free name's under Caller. False when from is no regular file or the name cannot be
// replaced; then both are as they were.
bool MoveIntoPlace(const std::string& from, const std::string& to, FileAccess access);

// MoveIntoPlace for a file of CreateDecoderFiles' in a folder where OthersCanReplaceEntries is
// false: on POSIX the file is looked at and its mode set by name instead of through a
// descriptor of its own (no one else can put a link at the name in between); on Windows as
// MoveIntoPlace.
bool MoveOwnNewFile(const std::string& from, const std::string& to, FileAccess access);

// Removes from the folder that holds path what killed processes left there: the temporary
// files of the calls above (and the work folders of earlier versions, with only the two names
// a read made inside) whose process no longer runs, only this user's, never through a link.
// Only in a folder where OthersCanReplaceEntries is false, so that no one else can give a
// file of this user's a name of ours; and only at the first call for that folder in this
// process (a bounded memory of folders), so that what else the folder holds costs a call
// nothing after that.
void RemoveLeftoversBeside(const std::string& path);

namespace testing {
// Lets the files written from now on take `bytes` more bytes in all, then fails each write as
// a full disk does; a negative value lifts the limit.
void LimitWrittenBytes(long long bytes);
// Forgets the folders RemoveLeftoversBeside has looked through, as a new process would.
void ForgetLookedFolders();
}  // namespace testing

// ---- Imaging service -------------------------------------------------------------------

// Pixel layouts of decoded and in-memory images. Rows run top to bottom; colour bytes are in
// the order blue, green, red (then alpha); 16-bit pixels are little-endian words.
enum class PixelLayout {
    Indexed1, Indexed4, Indexed8,         // palette indexes, the first pixel in the high bits
    Gray16, Rgb555, Rgb565, Argb1555,     // 16 bits
    Rgb24,                                // 24 bits
    Rgb32, Argb32, PArgb32,               // 32 bits: unused, straight or premultiplied alpha
    Rgb48, Argb64, PArgb64,               // 16 bits a channel
    Other                                 // anything else the service decodes (CMYK, ...)
};

// Bits a pixel of that layout takes; 0 for Other.
constexpr int BitsPerPixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Indexed1: return 1;
        case PixelLayout::Indexed4: return 4;
        case PixelLayout::Indexed8: return 8;
        case PixelLayout::Gray16:
        case PixelLayout::Rgb555:
        case PixelLayout::Rgb565:
        case PixelLayout::Argb1555: return 16;
        case PixelLayout::Rgb24: return 24;
        case PixelLayout::Rgb32:
        case PixelLayout::Argb32:
        case PixelLayout::PArgb32: return 32;
        case PixelLayout::Rgb48: return 48;
        case PixelLayout::Argb64:
        case PixelLayout::PArgb64: return 64;
        case PixelLayout::Other: break;
    }
    return 0;
}

// Allocates without clearing what resize adds: for bytes that are written before they are read.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
};
using PixelBytes = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

// An image held in memory, one per image object. Empty while width is 0.
struct Bitmap {
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::Rgb32;  // Indexed1/4/8, Rgb555, Rgb565, Rgb24, Rgb32, Argb32
    bool alpha = false;                     // the pixels carry alpha (layout Argb32)
    std::vector<std::uint32_t> palette;     // indexed layouts: 0x00RRGGBB, opaque colours
    int stride = 0;                         // bytes from a row to the one below it, a multiple of 4;
                                            // negative when the rows are stored bottom-up
    std::size_t origin = 0;                 // where the top row starts in pixels
    PixelBytes pixels;                      // the rows, and whatever else the storage holds

    const std::uint8_t* Row(int y) const { return pixels.data() + origin + static_cast<std::ptrdiff_t>(y) * stride; }
    std::uint8_t* Row(int y) { return pixels.data() + origin + static_cast<std::ptrdiff_t>(y) * stride; }
    // True when every row, |stride| bytes each, lies inside pixels.
    bool RowsInside() const {
        if (width <= 0 || height <= 0) return false;
        std::uint64_t step = static_cast<std::uint64_t>(stride < 0 ? -static_cast<std::int64_t>(stride) : stride);
        std::uint64_t span = step * static_cast<std::uint64_t>(height);
        std::uint64_t low = stride < 0 ? origin - step * static_cast<std::uint64_t>(height - 1) : origin;
        return (stride >= 0 || origin >= step * static_cast<std::uint64_t>(height - 1)) && low + span <= pixels.size();
    }
};

// A picture as the service decoded it; released through the deleter below.
struct DecodedImage;
struct DecodedImageDeleter {
    void operator()(DecodedImage* image) const;
};
using DecodedImagePtr = std::unique_ptr<DecodedImage, DecodedImageDeleter>;

struct DecodedImageInfo {
    int width;
    int height;
    PixelLayout layout;
};

// One encoder of the service, in the service's own words.
struct ImageEncoder {
    std::string format;      // "BMP", "JPEG", "PNG", ...
    std::string mimeType;    // "image/jpeg", ...
    std::string extensions;  // file-name patterns split by ';', e.g. "*.JPG;*.JPEG;*.JPE;*.JFIF"
    std::string key;         // what the service knows the encoder by
};

// Starts the service (GDI+ on Windows; nothing to start on POSIX): false when it cannot.
// Every call below needs it started; the caller pairs each start with one stop.
bool StartImaging();
void StopImaging();

// Decodes the image file at path (an ANSI path); null when it is no picture the service
// reads, or cannot be read.
DecodedImagePtr DecodeImageFile(const std::string& path);
DecodedImageInfo DescribeDecodedImage(const DecodedImage& image);
// The colours of an indexed picture as 0x00RRGGBB, in order; empty for any other.
std::vector<std::uint32_t> DecodedImagePalette(const DecodedImage& image);
// Copies rowBytes of each decoded row, in the decoded layout, to rows spaced stride apart.
bool CopyDecodedRows(const DecodedImage& image, std::uint8_t* rows, int stride, int rowBytes);
// Hands the decoded rows, layout and palette to bitmap without copying them, where the service
// holds them in a Bitmap of its own (POSIX); false, bitmap untouched, where it cannot (Windows).
bool MoveDecodedRows(DecodedImage& image, Bitmap* bitmap);
// Draws the picture at (0, 0), at its own size, onto target (layout Rgb32 or Argb32).
bool DrawDecodedImage(const DecodedImage& image, Bitmap* target);

// An encoded file's bytes. Growing it leaves the new bytes unwritten (no zero fill): the
// encoders write every byte they keep.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using EncodedBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// The service's encoders, in its own order; empty when it has none or cannot tell.
std::vector<ImageEncoder> ListImageEncoders();
// Encodes image with encoder and its default settings (as 32-bit pixels with alpha when
// image.alpha is set) into *bytes. False on failure.
bool EncodeImage(const Bitmap& image, const ImageEncoder& encoder, EncodedBytes* bytes);

// ---- Module frame ----------------------------------------------------------------------

// The application name: the library's own file name without directory and extension
// ("KestoIDCardAPI" on both platforms).
std::string ModuleName();

// A modal message box with an OK button and an exclamation icon; on POSIX the caption and
// the text (GBK, shown as UTF-8) on standard error.
void ShowMessageBox(const std::string& caption, const std::string& text);

// Starts the socket layer asking for version `requested` (0x0101); true when it started, and
// *granted is the version it granted. POSIX has nothing to start: true, granted = requested.
bool StartSocketLayer(std::uint16_t requested, std::uint16_t* granted);
void StopSocketLayer();
void SetSocketError(int error);

// ---- Type library registration ---------------------------------------------------------

// A GUID laid out as the system lays it out.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// A type library loaded by the system's loader; defined by each platform, released with
// ReleaseTypeLibrary. POSIX has no type-library loader or registrar: none is ever loaded there.
struct TypeLibrary;

// Loads the type library of this library's own module file (its "TYPELIB" resource 1) and
// remembers the file's full path for RegisterTypeLibrary. Null when it cannot (always on POSIX).
TypeLibrary* LoadModuleTypeLibrary();

// Loads the type library registered for id, version major.minor, locale; null when none is
// registered (always on POSIX).
TypeLibrary* LoadRegisteredTypeLibrary(const Guid& id, std::uint16_t major, std::uint16_t minor,
                                       std::uint32_t locale);

// The identifier in a loaded type library's attributes; false when they cannot be read.
bool TypeLibraryIdentifier(TypeLibrary* library, Guid* id);

// Registers a library from LoadModuleTypeLibrary for the whole machine (HKEY_CLASSES_ROOT)
// with the module's path and an empty help directory; false when the system refuses.
bool RegisterTypeLibrary(TypeLibrary* library);

// The identifiers of the interfaces and dispatch interfaces a loaded type library describes.
std::vector<Guid> DescribedInterfaces(TypeLibrary* library);

// Releases a loaded type library; null is ignored.
void ReleaseTypeLibrary(TypeLibrary* library);

// id in its registry form: braces, upper-case hex digits, 38 characters.
std::string GuidRegistryForm(const Guid& id);

// Deletes the key at path under HKEY_CLASSES_ROOT with everything below it. True when the key
// is gone, also when it never existed; false when it exists and cannot be deleted. POSIX has
// no such registry, so there is never anything to delete: true.
bool DeleteClassesRootTree(const std::string& path);

}  // namespace kesto::platform
