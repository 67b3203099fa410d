// Windows timing program (run under Wine), side by side in one run:
//   - one Kesto_ReadMsg for each PhotoType against a floor that does the same work directly:
//     the same reader call, the record's nine text conversions, the least file work as safe
//     as the read's, the decoder call, one GDI+ encode of the same BMP into memory (GDI+
//     kept running) and one Base64 encode;
//   - Base64Encode and Base64Decode against the system's CryptBinaryToStringA and
//     CryptStringToBinaryA;
//   - the two Base64 exports against the same file work plus the system's codec;
//   - Kesto_BmpToJpeg against a direct GDI+ load and save of the same picture.
// Windows has neither libjpeg-turbo nor OpenSSL: GDI+ and CryptoAPI are its direct ways. Under
// Wine both are Wine's own (gdiplus, crypt32), not Windows'.
#define _CRT_RAND_S  // rand_s: the system's random source
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "abi/sdtapi.h"
#include "abi/wltrs.h"
#include "bench_common.h"
#include "photo/base64.h"
#include "sim_control.h"

namespace {

namespace gp = Gdiplus::DllExports;
using kesto_bench::Comparison;

kesto_bench::LibraryExports g_lib;
std::string g_folder;
int g_port = 0;
CLSID g_jpegEncoder;
bool g_failed = false;

// Seconds a call of each: batches of at least 50 ms, the two taken in turn so that both meet
// the same state of the system, twenty batches each after a warm-up.
constexpr int kBatches = 20;

struct Pair {
    kesto_bench::Spread first;
    kesto_bench::Spread second;
};

double Batch(const std::function<bool()>& call) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    long calls = 0;
    double elapsed = 0;
    do {
        g_failed |= !call();
        ++calls;
        QueryPerformanceCounter(&now);
        elapsed = static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    } while (elapsed < 0.05);
    return elapsed / static_cast<double>(calls);
}

Pair SecondsPerCall(const std::function<bool()>& first, const std::function<bool()>& second) {
    for (int i = 0; i < 3; ++i) g_failed |= !first() || !second();
    std::vector<double> a, b;
    for (int batch = 0; batch < kBatches; ++batch) {
        a.push_back(Batch(first));
        b.push_back(Batch(second));
    }
    return {kesto_bench::SpreadOf(a), kesto_bench::SpreadOf(b)};
}

// ---- File work as the Base64 exports do it, done directly ----------------------------------

std::vector<std::uint8_t> ReadExclusive(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size;
    DWORD got = 0;
    if (GetFileSizeEx(file, &size)) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()) bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

// A new name beside path, unguessable as the library's: 64 random bits.
std::string FreshName(const std::string& path, const char* suffix) {
    unsigned int high = 0, low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) return std::string();
    char name[40];
    std::snprintf(name, sizeof name, "~floor%08x%08x", high, low);
    const std::string::size_type cut = path.find_last_of('\\');
    return path.substr(0, cut == std::string::npos ? 0 : cut + 1) + name + suffix;
}

bool ReplaceDirect(const std::string& path, const void* data, std::size_t size) {
    const std::string temporary = FreshName(path, ".tmp");
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok) DeleteFileA(temporary.c_str());
    return ok;
}

// The decoder's BMP moved onto path once, replacing what is there; it is looked at first, as
// the library looks at it.
bool PlaceDecoded(const std::string& from, const std::string& path) {
    DWORD attributes = GetFileAttributesA(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    return MoveFileExA(from.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::wstring Wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}

bool FindJpegEncoder() {
    UINT count = 0, bytes = 0;
    if (gp::GdipGetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0) return false;
    std::vector<BYTE> storage(bytes);
    Gdiplus::ImageCodecInfo* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
    if (gp::GdipGetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (std::wcscmp(codecs[i].MimeType, L"image/jpeg") == 0) {
            g_jpegEncoder = codecs[i].Clsid;
            return true;
        }
    return false;
}

// One GDI+ load and save, with GDI+ kept running.
bool DirectJpeg(const std::string& bmp, const std::string& jpg) {
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromFile(Wide(bmp).c_str(), &bitmap) != Gdiplus::Ok) return false;
    bool ok = gp::GdipSaveImageToFile(bitmap, Wide(jpg).c_str(), &g_jpegEncoder, nullptr) == Gdiplus::Ok;
    gp::GdipDisposeImage(bitmap);
    return ok;
}

// One GDI+ load and save into memory, with GDI+ kept running: the JPEG's bytes.
std::vector<std::uint8_t> JpegBytes(const std::string& bmp) {
    std::vector<std::uint8_t> bytes;
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromFile(Wide(bmp).c_str(), &bitmap) != Gdiplus::Ok) return bytes;
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) == S_OK &&
        gp::GdipSaveImageToStream(bitmap, stream, &g_jpegEncoder, nullptr) == Gdiplus::Ok) {
        HGLOBAL memory = nullptr;
        STATSTG stat = {};
        if (GetHGlobalFromStream(stream, &memory) == S_OK && stream->Stat(&stat, STATFLAG_NONAME) == S_OK) {
            const std::uint8_t* data = static_cast<const std::uint8_t*>(GlobalLock(memory));
            if (data != nullptr) bytes.assign(data, data + stat.cbSize.QuadPart);
            GlobalUnlock(memory);
        }
    }
    if (stream != nullptr) stream->Release();
    gp::GdipDisposeImage(bitmap);
    return bytes;
}

bool FloorRead(int photoType) {
    unsigned char text[512], photo[1024] = {};
    unsigned int textLength = 0, photoLength = 0;
    if (SDT_ReadBaseMsg(g_port, text, &textLength, photo, &photoLength, 0) != KESTO_READER_OK) return false;
    IdentityRecord record = {};
    for (const kesto_bench::CardField& field : kesto_bench::kCardFields) {
        wchar_t wide[36] = {};
        std::memcpy(wide, text + field.offset, static_cast<std::size_t>(field.characters) * 2);
        WideCharToMultiByte(CP_ACP, 0, wide, -1, reinterpret_cast<char*>(&record) + field.slot, field.characters * 2,
                            nullptr, nullptr);
    }
    volatile char sink = record.Name[0];
    (void)sink;
    if (photoType == 4) return true;

    // The least file work as safe as the read's: each final file new beside its name and moved
    // into place once, its name seen to be takeable before the decoder runs, the decoder given
    // a .WLT of its own whose .Bmp was made first (CREATE_NEW), so that it writes only into a
    // file made for it. No folder.
    const std::string base = g_folder + "\\floor";
    const std::string wlt = base + ".WLT", bmp = base + ".Bmp", jpg = base + ".Jpg", txt = base + ".txt";
    if (!ReplaceDirect(wlt, photo, sizeof photo)) return false;
    if (photoType == 3) return true;
    const std::string& named = photoType == 1 ? jpg : photoType == 2 ? txt : bmp;
    DWORD attributes = GetFileAttributesA(named.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    const std::string stem = FreshName(base, "");
    const std::string workWlt = stem + ".WLT", workBmp = stem + ".Bmp";
    HANDLE file = CreateFileA(workBmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE && CloseHandle(file);
    file = ok ? CreateFileA(workWlt.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)
              : INVALID_HANDLE_VALUE;
    DWORD written = 0;
    ok = file != INVALID_HANDLE_VALUE && WriteFile(file, photo, sizeof photo, &written, nullptr) && written == sizeof photo;
    ok = file != INVALID_HANDLE_VALUE && CloseHandle(file) && ok;
    ok = ok && GetBmp(workWlt.c_str(), g_port > 1000 ? 2 : 1) == 1;
    bool bmpLeft = true;
    if (ok && photoType != 1 && photoType != 2) {
        ok = PlaceDecoded(workBmp, bmp);
        bmpLeft = !ok;
    } else if (ok) {
        std::vector<std::uint8_t> jpeg = JpegBytes(workBmp);
        ok = !jpeg.empty();
        DeleteFileA(bmp.c_str());  // no BMP left at the name
        if (ok && photoType == 1) {
            ok = ReplaceDirect(jpg, jpeg.data(), jpeg.size());
        } else if (ok) {
            DWORD length = 0;
            const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
            CryptBinaryToStringA(jpeg.data(), static_cast<DWORD>(jpeg.size()), flags, nullptr, &length);
            std::vector<char> encoded(length);
            ok = CryptBinaryToStringA(jpeg.data(), static_cast<DWORD>(jpeg.size()), flags, encoded.data(), &length) &&
                 ReplaceDirect(txt, encoded.data(), length);
            DeleteFileA(jpg.c_str());  // nor a JPEG after a Base64 read
        }
    }
    DeleteFileA(workWlt.c_str());
    if (bmpLeft) DeleteFileA(workBmp.c_str());
    return ok;
}

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
    std::mt19937 random(static_cast<unsigned>(n));
    std::vector<std::uint8_t> bytes(n);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::string SizeText(std::size_t n) {
    return n >= (1u << 20) ? std::to_string(n >> 20) + " MiB" : std::to_string(n >> 10) + " KiB";
}

}  // namespace

int main() {
    std::string error;
    if (!kesto_bench::LoadLibraryExports(&g_lib, &error)) {
        std::fprintf(stderr, "kesto_timing: %s\n", error.c_str());
        return 1;
    }
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok || !FindJpegEncoder()) {
        std::fprintf(stderr, "kesto_timing: GDI+ has no JPEG encoder\n");
        return 1;
    }
    kesto_bench::BenchSetup setup;
    if (!kesto_bench::PrepareBench(g_lib, "kesto_timing", {{640, 480}}, &setup)) return 1;
    g_folder = setup.folder;
    g_port = setup.port;
    IdentityRecord record;

    std::vector<Comparison> reads, codec, exports, conversions;
    for (int type : {0, 1, 2, 3, 4}) {
        g_lib.SetPhotoType(type);
        Pair t = SecondsPerCall([&] { return g_lib.ReadMsg(g_port, 0, &record) == 0; }, [&] { return FloorRead(type); });
        reads.push_back({"Kesto_ReadMsg, PhotoType " + std::to_string(type), "floor", t.first, t.second, 0, type == 0 ? "<= 1.1" : "<= 1.3"});
        std::printf("read, PhotoType %d: %.1f us, floor %.1f us\n", type, t.first.median * 1e6, t.second.median * 1e6);
    }
    // Not in the floor: the photo directory test that every read with a photo makes.
    const double directoryTest = Batch([&] { return SetCurrentDirectoryA(g_folder.c_str()) != 0; });
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    for (std::size_t n : {std::size_t(1) << 10, std::size_t(64) << 10, std::size_t(1) << 20}) {
        std::vector<std::uint8_t> bytes = RandomBytes(n);
        std::vector<char> text(kesto::Base64EncodedBytes(n) + 16);
        std::vector<std::uint8_t> back(kesto::Base64DecodedBytes(text.size()) + 16);
        std::vector<char> systemText(text.size());
        Pair e = SecondsPerCall([&] { return kesto::Base64Encode(bytes.data(), text.data(), static_cast<int>(n)) > 0; },
                                [&] {
                                    DWORD length = static_cast<DWORD>(systemText.size());
                                    return CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(n), flags,
                                                                systemText.data(), &length) != 0;
                                });
        const int length = kesto::Base64Encode(bytes.data(), text.data(), static_cast<int>(n));
        Pair d = SecondsPerCall([&] { return kesto::Base64Decode(text.data(), back.data()) == static_cast<int>(n); },
                                [&] {
                                    DWORD size = static_cast<DWORD>(back.size());
                                    return CryptStringToBinaryA(text.data(), static_cast<DWORD>(length),
                                                                CRYPT_STRING_BASE64, back.data(), &size, nullptr,
                                                                nullptr) != 0;
                                });
        codec.push_back({"Base64Encode, " + SizeText(n), "CryptBinaryToStringA", e.first, e.second, n, ">= 1.0"});
        codec.push_back({"Base64Decode, " + SizeText(n), "CryptStringToBinaryA", d.first, d.second, n, ">= 1.0"});

        // The exports, against the same file work and the system's codec.
        const std::string photo = g_folder + "\\base64-" + std::to_string(n) + ".jpg";
        kesto_bench::WriteWholeFile(photo, bytes.data(), bytes.size());
        char fixed[300] = {};
        g_failed |= g_lib.StrBase64ToPhoto(text.data(), length, fixed) != 0;
        Pair pe = SecondsPerCall(
            [&] {
                int textLength = 0;
                return g_lib.PhotoToStrBase64(text.data(), &textLength, photo.c_str()) == 0;
            },
            [&] {
                std::vector<std::uint8_t> read = ReadExclusive(photo);
                DWORD size = static_cast<DWORD>(systemText.size());
                return !read.empty() && CryptBinaryToStringA(read.data(), static_cast<DWORD>(read.size()), flags,
                                                             systemText.data(), &size) != 0;
            });
        Pair pd = SecondsPerCall(
            [&] {
                char path[300];
                return g_lib.StrBase64ToPhoto(text.data(), length, path) == 0;
            },
            [&] {
                std::vector<std::uint8_t> decoded(kesto::Base64DecodedBytes(static_cast<std::size_t>(length)));
                DWORD size = static_cast<DWORD>(decoded.size());
                return CryptStringToBinaryA(text.data(), static_cast<DWORD>(length), CRYPT_STRING_BASE64, decoded.data(),
                                            &size, nullptr, nullptr) != 0 &&
                       ReplaceDirect(fixed, decoded.data(), size);
            });
        exports.push_back({"Kesto_PhotoToStrBase64, " + SizeText(n), "read + CryptBinaryToStringA", pe.first, pe.second, 0, "<= 1.1"});
        exports.push_back({"Kesto_StrBase64ToPhoto, " + SizeText(n), "CryptStringToBinaryA + new file, rename", pd.first,
                           pd.second, 0, "<= 1.1"});
        std::printf("Base64, %s: export encode %.1f us (direct %.1f us), decode %.1f us (direct %.1f us)\n",
                    SizeText(n).c_str(), pe.first.median * 1e6, pe.second.median * 1e6, pd.first.median * 1e6,
                    pd.second.median * 1e6);
    }
    for (const kesto_bench::BenchPicture& picture : setup.pictures) {
        const std::string jpg = picture.path.substr(0, picture.path.size() - 4);
        Pair t = SecondsPerCall([&] { return g_lib.BmpToJpeg(picture.path.c_str(), (jpg + "-library.Jpg").c_str()) == 0; },
                                [&] { return DirectJpeg(picture.path, jpg + "-direct.Jpg"); });
        conversions.push_back({"Kesto_BmpToJpeg, " + picture.label, "GDI+", t.first, t.second, 0, ""});
    }
    g_lib.ClosePort(g_port);

    kesto_bench::PrintComparisons("Reads against their floor (time; ratio = read / floor)", reads);
    std::printf("\nThe photo directory test (SetCurrentDirectoryA), which the floor does not make and a read skips while "
                "the folder is already current: %.1f us\n",
                directoryTest * 1e6);
    kesto_bench::PrintComparisons("Base64 codec against CryptoAPI, Wine's crypt32 (speed; ratio = ours / system)", codec);
    kesto_bench::PrintComparisons(
        "Base64 exports against the same file work and CryptoAPI, Wine's crypt32 (time; ratio = export / direct)", exports);
    kesto_bench::PrintComparisons("Image conversion against a direct GDI+ save (time; ratio = ours / direct)", conversions);
    if (g_failed) std::printf("\nkesto_timing: some calls failed; the figures above are not to be trusted\n");

    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(g_folder, ignored);
    Gdiplus::GdiplusShutdown(token);
    return g_failed ? 1 : 0;
}
