// Linux benchmarks, side by side in one run, in CPU time:
//   - one Kesto_ReadMsg for each PhotoType against a floor that does the same work directly:
//     the same reader call, the record's nine text conversions, the least file work as safe
//     as the read's (each file new beside its final name, of an unguessable name, renamed once;
//     no folder), the decoder call, one libjpeg-turbo encode of the same BMP and one Base64
//     encode;
//   - a read with a photo and the Base64 write in a folder of 100,000 other entries (and of
//     100,000 names of ended processes) against the same call in an uncrowded folder;
//   - Base64Encode and Base64Decode against OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock;
//   - the two Base64 exports against the same file work plus OpenSSL's codec;
//   - Kesto_BmpToJpeg against a direct libjpeg-turbo encode that replaces its file the same
//     safe way (a new file and a rename), and against one that writes the file in place; in
//     CPU time and in peak memory.
// The simulated reader answers at once. Tables of ratios with their spread follow Google
// Benchmark's own output (its aggregates only).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <jpeglib.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "abi/sdtapi.h"
#include "abi/wltrs.h"
#include "bench_common.h"
#include "photo/base64.h"
#include "sim_control.h"

namespace {

using kesto_bench::Comparison;

kesto_bench::LibraryExports g_lib;
std::string g_folder;
int g_port = 0;

// ---- The floor: the read's work done directly ------------------------------------------

// A 24-bit bottom-up BMP compressed by libjpeg-turbo with its defaults (quality 75), its rows
// handed over where they lie; the JPEG in a buffer of libjpeg's own (free it with std::free).
bool CompressBmp(const std::uint8_t* bmp, std::size_t size, unsigned char** out, unsigned long* outBytes) {
    if (size < 54) return false;
    auto le = [bmp](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(bmp[at + static_cast<std::size_t>(i)]) << (8 * i);
        return v;
    };
    const std::uint32_t offset = le(10, 4);
    const int width = static_cast<int>(le(18, 4)), height = static_cast<int>(le(22, 4));
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (le(28, 2) != 24 || width <= 0 || height <= 0 || offset + stride * static_cast<std::size_t>(height) > size)
        return false;

    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    *out = nullptr;
    *outBytes = 0;
    jpeg_mem_dest(&info, out, outBytes);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bmp + offset +
                                            stride * static_cast<std::size_t>(height - 1 - static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// ---- File work as the exports do it, done directly ----------------------------------------

struct Malloced {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, Malloced>;

// A regular file read whole: one open, one size, one read into memory not cleared first.
Buffer ReadFileDirect(const std::string& path, std::size_t* size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    Buffer bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        *size = static_cast<std::size_t>(st.st_size);
        bytes.reset(static_cast<unsigned char*>(std::malloc(*size > 0 ? *size : 1)));
        if (bytes && read(fd, bytes.get(), *size) != static_cast<ssize_t>(*size)) bytes.reset();
    }
    close(fd);
    return bytes;
}

// A new name beside path, unguessable as mkstemp's: 64 random bits.
std::string FreshName(const std::string& path, const char* suffix) {
    unsigned long long random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return std::string();
    char name[40];
    std::snprintf(name, sizeof name, ".floor-%016llx", random);
    const std::string::size_type slash = path.find_last_of('/');
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + name + suffix;
}

// size bytes into a new file beside path, which then takes its name; or, in place, into path
// itself. Each new file has a name of its own, as the library's must (another writer may be at
// work beside it).
bool WriteFileDirect(const std::string& path, const void* data, std::size_t size, bool inPlace) {
    const std::string target = inPlace ? path : FreshName(path, ".tmp");
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (inPlace ? O_TRUNC : O_EXCL), 0600);
    if (fd < 0) return false;
    bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    ok = close(fd) == 0 && ok;
    if (!inPlace) ok = ok && rename(target.c_str(), path.c_str()) == 0;
    return ok;
}

// The fixed photo file replaced as the export must: a new file beside it, 0600 whatever it
// replaces (a name in the folder all users share), written, closed and renamed onto it.
bool ReplaceFixedFile(const std::string& path, const void* data, std::size_t size) {
    const std::string target = FreshName(path, ".tmp");
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    ok = close(fd) == 0 && ok;
    if (ok && rename(target.c_str(), path.c_str()) == 0) return true;
    unlink(target.c_str());
    return false;
}

// A final file of the read made as safely as the library makes it, and no more: a new file of
// its own name beside path (the replaced file's mode where that is this user's own file,
// else 0600), written, closed and renamed onto path once.
bool ReplaceOnce(const std::string& path, const void* data, std::size_t size) {
    struct stat st;
    const bool own = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
    const std::string temporary = FreshName(path, ".tmp");
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = !own || fchmod(fd, st.st_mode & 07777) == 0;
    ok = write(fd, data, size) == static_cast<ssize_t>(size) && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

// The decoder's BMP renamed onto path once, given the mode it must have there (the replaced
// file's where that is this user's own, else 0600 at most).
bool PlaceDecoded(const std::string& from, const std::string& path) {
    struct stat made, replaced;
    if (lstat(from.c_str(), &made) != 0 || !S_ISREG(made.st_mode)) return false;
    const bool own = lstat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
                     replaced.st_uid == geteuid() && replaced.st_nlink == 1;
    const mode_t mode = own ? replaced.st_mode & 07777 : made.st_mode & 0600;
    if ((made.st_mode & 07777) != mode && chmod(from.c_str(), mode) != 0) return false;
    return rename(from.c_str(), path.c_str()) == 0;
}

// Whether the entry at path is a directory, which no file can be renamed onto.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Floor {
public:
    Floor() : toGbk_(iconv_open("GBK", "UCS-2LE")), base_(g_folder + "/floor") {}
    ~Floor() { iconv_close(toGbk_); }

    int Read(int photoType) {
        unsigned char text[512], photo[1024] = {};
        unsigned int textLength = 0, photoLength = 0;
        int status = SDT_ReadBaseMsg(g_port, text, &textLength, photo, &photoLength, 0);
        if (status != KESTO_READER_OK) return status;
        IdentityRecord record = {};
        for (const kesto_bench::CardField& field : kesto_bench::kCardFields) {
            char* in = reinterpret_cast<char*>(text + field.offset);
            std::size_t inLeft = static_cast<std::size_t>(field.characters) * 2;
            char* out = reinterpret_cast<char*>(&record) + field.slot;
            std::size_t outLeft = inLeft;
            iconv(toGbk_, &in, &inLeft, &out, &outLeft);
        }
        benchmark::DoNotOptimize(record);
        if (photoType == 4) return 0;

        // The least file work as safe as the read's: each final file new beside its name, of an
        // unguessable name, and renamed into place once; the final name seen to be takeable
        // before the decoder runs; the decoder given a .WLT of its own whose .Bmp was made
        // first (O_CREAT|O_EXCL), so that it writes only into a file made for it. No folder.
        const std::string wlt = base_ + ".WLT", bmp = base_ + ".Bmp", jpg = base_ + ".Jpg", txt = base_ + ".txt";
        if (!ReplaceOnce(wlt, photo, sizeof photo)) return 1;
        if (photoType == 3) return 0;
        const std::string& named = photoType == 1 ? jpg : photoType == 2 ? txt : bmp;
        if (IsDirectory(named)) return 1;
        const std::string stem = FreshName(base_, "");
        const std::string ownWlt = stem + ".WLT", ownBmp = stem + ".Bmp";
        int fd = open(ownBmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        bool ok = fd >= 0 && close(fd) == 0;
        fd = ok ? open(ownWlt.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
        ok = fd >= 0 && write(fd, photo, sizeof photo) == static_cast<ssize_t>(sizeof photo);
        ok = fd >= 0 && close(fd) == 0 && ok;
        ok = ok && GetBmp(ownWlt.c_str(), g_port > 1000 ? 2 : 1) == 1;
        bool bmpLeft = true;
        if (ok && photoType != 1 && photoType != 2) {
            ok = PlaceDecoded(ownBmp, bmp);
            bmpLeft = !ok;
        } else if (ok) {
            std::size_t size = 0;
            Buffer decoded = ReadFileDirect(ownBmp, &size);
            unsigned char* jpeg = nullptr;
            unsigned long jpegBytes = 0;
            ok = decoded && CompressBmp(decoded.get(), size, &jpeg, &jpegBytes);
            decoded.reset();
            unlink(bmp.c_str());  // no BMP left at the name
            if (ok && photoType == 1) {
                ok = ReplaceOnce(jpg, jpeg, jpegBytes);
            } else if (ok) {
                std::vector<unsigned char> encoded(kesto::Base64EncodedBytes(jpegBytes));
                int length = EVP_EncodeBlock(encoded.data(), jpeg, static_cast<int>(jpegBytes));
                ok = ReplaceOnce(txt, encoded.data(), static_cast<std::size_t>(length));
                unlink(jpg.c_str());  // nor a JPEG after a Base64 read
            }
            std::free(jpeg);
        }
        unlink(ownWlt.c_str());
        if (bmpLeft) unlink(ownBmp.c_str());
        return ok ? 0 : 1;
    }

private:
    iconv_t toGbk_;
    std::string base_;
};

// ---- Crowded folders -----------------------------------------------------------------------

constexpr int kCrowd = 100000;

// The id of a process that ran and has ended.
pid_t EndedProcess() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Fills folder with kCrowd empty files: other programs' ("crowd-N"), or names of the library's
// own of ended processes, another user's where this program may give them away (root), else
// this user's (which the first call there removes). False when they cannot all be made.
bool Crowd(const std::string& folder, bool ended, bool* foreign) {
    *foreign = ended && geteuid() == 0;
    long pid = ended ? EndedProcess() : 0;
    for (int n = 0; n < kCrowd; ++n) {
        char name[64];
        // A process id of its own for each name, of no running process.
        if (ended && n > 0)
            for (pid = 1000000 + n; kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;) pid += kCrowd;
        if (ended) std::snprintf(name, sizeof name, "/.kesto-%ld-%x.tmp", pid, n);
        else std::snprintf(name, sizeof name, "/crowd-%d", n);
        const std::string path = folder + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (*foreign && fchown(fd, 65534, 65534) != 0) *foreign = false;
        close(fd);
    }
    return true;
}

// The photo folders of the crowded reads: "plain" (an uncrowded one like the main folder),
// "crowded" (100,000 other files), "ended" (100,000 names of ended processes).
std::map<std::string, std::string> g_readFolders;
// The cost of the first call in each, which looks through it once, in seconds.
std::map<std::string, double> g_firstCall;

void CrowdedRead(benchmark::State& state, const std::string& kind) {
    g_lib.SetPhotoPath(2, g_readFolders.at(kind).c_str());
    g_lib.SetPhotoType(0);
    IdentityRecord record;
    for (auto _ : state) {
        int result = g_lib.ReadMsg(g_port, 0, &record);
        if (result != 0) state.SkipWithError(("Kesto_ReadMsg returned " + std::to_string(result)).c_str());
        benchmark::DoNotOptimize(record);
    }
    g_lib.SetPhotoPath(2, g_folder.c_str());
}

// Two folders of tmpfs of this program's own, one of them crowded, for the Base64 write's
// fixed /tmp: each is mounted on /tmp for its benchmark, in a mount namespace of this
// program's (which needs root, and a start before any thread), so that the machine's /tmp is
// never crowded.
std::string g_tmp[2];

bool MakePrivateTmps() {
    for (int crowded = 0; crowded < 2; ++crowded) {
        g_tmp[crowded] = g_folder + (crowded ? "/tmp-crowded" : "/tmp-plain");
        bool foreign = false;
        if (mkdir(g_tmp[crowded].c_str(), 0700) != 0 ||
            mount("tmpfs", g_tmp[crowded].c_str(), "tmpfs", 0, "mode=1777,size=64m,nr_inodes=200k") != 0 ||
            (crowded && !Crowd(g_tmp[crowded], false, &foreign)))
            return false;
    }
    return true;
}

// The Base64 write of a small file with a crowded /tmp or not.
void SmallTextToPhoto(benchmark::State& state, int crowded) {
    if (mount(g_tmp[crowded].c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
        state.SkipWithError("/tmp cannot be replaced");
        return;
    }
    const std::string text = "Zm9vYmFy";
    for (auto _ : state) {
        char path[16];
        if (g_lib.StrBase64ToPhoto(text.data(), static_cast<int>(text.size()), path) != 0)
            state.SkipWithError("export failed");
    }
    umount2("/tmp", MNT_DETACH);
}

double SecondsOf(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Benchmarks --------------------------------------------------------------------------

void ReadMsg(benchmark::State& state, int photoType) {
    g_lib.SetPhotoType(photoType);
    IdentityRecord record;
    for (auto _ : state) {
        int result = g_lib.ReadMsg(g_port, 0, &record);
        if (result != 0) state.SkipWithError(("Kesto_ReadMsg returned " + std::to_string(result)).c_str());
        benchmark::DoNotOptimize(record);
    }
}

// Not in the floor: the photo directory test that every read with a photo makes.
void DirectoryTest(benchmark::State& state) {
    for (auto _ : state)
        if (chdir(g_folder.c_str()) != 0) state.SkipWithError("chdir failed");
}

void ReadFloor(benchmark::State& state, int photoType) {
    Floor floor;
    for (auto _ : state) {
        int result = floor.Read(photoType);
        if (result != 0) state.SkipWithError(("the floor returned " + std::to_string(result)).c_str());
    }
}

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
    std::mt19937 random(static_cast<unsigned>(n));
    std::vector<std::uint8_t> bytes(n);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

void Encode(benchmark::State& state, bool ours) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = RandomBytes(n);
    std::vector<char> out(kesto::Base64EncodedBytes(n));
    for (auto _ : state) {
        int length = ours ? kesto::Base64Encode(in.data(), out.data(), static_cast<int>(n))
                          : EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), static_cast<int>(n));
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void Decode(benchmark::State& state, bool ours) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> bytes = RandomBytes(n);
    std::vector<char> text(kesto::Base64EncodedBytes(n));
    const int length = kesto::Base64Encode(bytes.data(), text.data(), static_cast<int>(n));
    std::vector<std::uint8_t> out(kesto::Base64DecodedBytes(static_cast<std::size_t>(length)));
    for (auto _ : state) {
        int decoded = ours ? kesto::Base64Decode(text.data(), out.data())
                           : EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), length);
        benchmark::DoNotOptimize(decoded);
        benchmark::ClobberMemory();
    }
    if (std::memcmp(out.data(), bytes.data(), n) != 0) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The exports on a file of n random bytes (its text, for the way back), against the same file
// work done directly with OpenSSL's codec.
struct Base64Files {
    std::string photo;     // n random bytes
    std::string text;      // their Base64 text
    std::string fixed;     // where Kesto_StrBase64ToPhoto writes
};

Base64Files MakeBase64Files(std::size_t n) {
    Base64Files files;
    std::vector<std::uint8_t> bytes = RandomBytes(n);
    files.photo = g_folder + "/base64-" + std::to_string(n) + ".jpg";
    kesto_bench::WriteWholeFile(files.photo, bytes.data(), bytes.size());
    std::vector<char> text(kesto::Base64EncodedBytes(n));
    files.text.assign(text.data(), static_cast<std::size_t>(kesto::Base64Encode(bytes.data(), text.data(), static_cast<int>(n))));
    char path[300] = {};
    g_lib.StrBase64ToPhoto(files.text.data(), static_cast<int>(files.text.size()), path);
    files.fixed = path;
    return files;
}

void PhotoToText(benchmark::State& state, bool ours) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Base64Files files = MakeBase64Files(n);
    std::vector<char> text(kesto::Base64EncodedBytes(n));
    for (auto _ : state) {
        int length = 0;
        if (ours) {
            if (g_lib.PhotoToStrBase64(text.data(), &length, files.photo.c_str()) != 0) state.SkipWithError("export failed");
        } else {
            std::size_t size = 0;
            Buffer bytes = ReadFileDirect(files.photo, &size);
            if (!bytes) state.SkipWithError("read failed");
            else length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.get(), static_cast<int>(size));
        }
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    if (files.text.compare(0, files.text.size(), text.data(), files.text.size()) != 0) state.SkipWithError("texts differ");
}

void TextToPhoto(benchmark::State& state, bool ours) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Base64Files files = MakeBase64Files(n);
    if (files.fixed.empty()) state.SkipWithError("the fixed photo file cannot be written");
    for (auto _ : state) {
        if (ours) {
            char path[300];
            if (g_lib.StrBase64ToPhoto(files.text.data(), static_cast<int>(files.text.size()), path) != 0)
                state.SkipWithError("export failed");
        } else {
            Buffer bytes(static_cast<unsigned char*>(std::malloc(kesto::Base64DecodedBytes(files.text.size()))));
            int count = EVP_DecodeBlock(bytes.get(), reinterpret_cast<const unsigned char*>(files.text.data()),
                                        static_cast<int>(files.text.size()));
            // EVP counts the padding's zero bytes too; the file gets the bytes the text holds.
            if (count < 0 || !ReplaceFixedFile(files.fixed, bytes.get(), n)) state.SkipWithError("floor failed");
        }
    }
}

// Kesto_BmpToJpeg, or the direct encode that replaces its file by a rename, or in place.
enum class Conversion { Library, Direct, InPlace };

bool ConvertOnce(const std::string& bmp, const std::string& jpg, Conversion how) {
    if (how == Conversion::Library) return g_lib.BmpToJpeg(bmp.c_str(), jpg.c_str()) == 0;
    std::size_t size = 0;
    Buffer bytes = ReadFileDirect(bmp, &size);
    unsigned char* out = nullptr;
    unsigned long outBytes = 0;
    bool ok = bytes && CompressBmp(bytes.get(), size, &out, &outBytes);
    bytes.reset();
    ok = ok && WriteFileDirect(jpg, out, outBytes, how == Conversion::InPlace);
    std::free(out);
    return ok;
}

std::string ConvertedName(const std::string& bmp, Conversion how) {
    return bmp.substr(0, bmp.size() - 4) +
           (how == Conversion::Library ? "-library.Jpg" : how == Conversion::Direct ? "-direct.Jpg" : "-inplace.Jpg");
}

void Convert(benchmark::State& state, const std::string& bmp, Conversion how) {
    const std::string jpg = ConvertedName(bmp, how);
    for (auto _ : state)
        if (!ConvertOnce(bmp, jpg, how)) state.SkipWithError("conversion failed");
}

// ---- Peak memory --------------------------------------------------------------------------

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Bytes of resident memory the call adds at its peak: the heap is trimmed and the high-water
// mark reset first (Linux's clear_refs), and what was resident before is taken off. -1 where
// it cannot be told.
double PeakBytesOf(const std::function<bool()>& call) {
    malloc_trim(0);  // freed memory goes back, so that what the call takes shows as new pages
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
    if (!clear) return -1;
    const long before = StatusKiB("VmRSS");
    if (!call()) return -1;
    const long peak = StatusKiB("VmHWM");
    return before < 0 || peak < 0 ? -1 : (peak - before) * 1024.0;
}

// Keeps the CPU time of every repetition of each benchmark; shows only the aggregates.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                shown.push_back(run);
                continue;
            }
            if (run.error_occurred) continue;
            const std::string& args = run.run_name.args;
            const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
            seconds_[name].push_back(run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    bool Has(const std::string& name) const { return seconds_.count(name) > 0; }
    kesto_bench::Spread Seconds(const std::string& name) const { return kesto_bench::SpreadOf(seconds_.at(name)); }

private:
    std::map<std::string, std::vector<double>> seconds_;
};

const int kPhotoTypes[] = {0, 1, 2, 3, 4};
const std::int64_t kCodecSizes[] = {1 << 10, 64 << 10, 1 << 20};
const std::vector<std::pair<int, int>> kPictureSizes = {{640, 480}, {2000, 2000}, {8000, 8000}};
constexpr int kMemoryRepetitions = 5;

std::string SizeText(std::int64_t n) {
    return n >= (1 << 20) ? std::to_string(n >> 20) + " MiB" : std::to_string(n >> 10) + " KiB";
}

std::string PictureKey(std::size_t i) { return "p" + std::to_string(i); }

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: a mount namespace of this program's own, for the crowded /tmp.
    const bool privateNamespace = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::string error;
    if (!kesto_bench::LoadLibraryExports(&g_lib, &error)) {
        std::fprintf(stderr, "kesto_bench: %s\n", error.c_str());
        return 1;
    }
    kesto_bench::BenchSetup setup;
    if (!kesto_bench::PrepareBench(g_lib, "kesto_bench", kPictureSizes, &setup)) return 1;
    g_folder = setup.folder;
    g_port = setup.port;

    for (int type : kPhotoTypes) {
        benchmark::RegisterBenchmark(("ReadMsg/" + std::to_string(type)).c_str(), ReadMsg, type);
        benchmark::RegisterBenchmark(("ReadFloor/" + std::to_string(type)).c_str(), ReadFloor, type);
    }
    benchmark::RegisterBenchmark("DirectoryTest", DirectoryTest);

    // The crowded folders, and the first call in each (which looks through it once).
    std::string crowdNote;
    for (const char* kind : {"plain", "crowded", "ended"}) {
        const std::string folder = g_folder + "/read-" + kind;
        bool foreign = false;
        if (mkdir(folder.c_str(), 0755) != 0 || (std::strcmp(kind, "plain") != 0 && !Crowd(folder, std::strcmp(kind, "ended") == 0, &foreign))) {
            crowdNote += std::string("the ") + kind + " photo folder could not be made; ";
            continue;
        }
        if (std::strcmp(kind, "ended") == 0 && !foreign)
            crowdNote += "the names of ended processes are this user's (another user's needs root): the first read removes them; ";
        g_readFolders[kind] = folder;
        g_lib.SetPhotoPath(2, folder.c_str());
        g_lib.SetPhotoType(0);
        IdentityRecord record;
        g_firstCall[std::string("read, ") + kind] = SecondsOf([&] { g_lib.ReadMsg(g_port, 0, &record); });
        benchmark::RegisterBenchmark((std::string("CrowdedRead/") + kind).c_str(), CrowdedRead, std::string(kind));
    }
    g_lib.SetPhotoPath(2, g_folder.c_str());
    if (privateNamespace && MakePrivateTmps()) {
        for (int crowded = 0; crowded < 2; ++crowded) {
            const char* kind = crowded ? "crowded" : "plain";
            if (mount(g_tmp[crowded].c_str(), "/tmp", nullptr, MS_BIND, nullptr) == 0) {
                char path[16];
                g_firstCall[std::string("Base64 write, ") + kind + " /tmp"] =
                    SecondsOf([&] { g_lib.StrBase64ToPhoto("Zm9v", 4, path); });
                umount2("/tmp", MNT_DETACH);
            }
            benchmark::RegisterBenchmark((std::string("SmallTextToPhoto/") + kind).c_str(), SmallTextToPhoto, crowded);
        }
    } else {
        crowdNote += "no /tmp of this program's own (it needs root): the Base64 write's crowded /tmp is not measured; ";
    }
    for (std::int64_t n : kCodecSizes) {
        benchmark::RegisterBenchmark("Base64Encode", Encode, true)->Arg(n);
        benchmark::RegisterBenchmark("EVP_EncodeBlock", Encode, false)->Arg(n);
        benchmark::RegisterBenchmark("Base64Decode", Decode, true)->Arg(n);
        benchmark::RegisterBenchmark("EVP_DecodeBlock", Decode, false)->Arg(n);
        benchmark::RegisterBenchmark("PhotoToStrBase64", PhotoToText, true)->Arg(n);
        benchmark::RegisterBenchmark("ReadAndEncodeBlock", PhotoToText, false)->Arg(n);
        benchmark::RegisterBenchmark("StrBase64ToPhoto", TextToPhoto, true)->Arg(n);
        benchmark::RegisterBenchmark("DecodeBlockAndReplace", TextToPhoto, false)->Arg(n);
    }
    for (std::size_t i = 0; i < setup.pictures.size(); ++i) {
        const std::string& bmp = setup.pictures[i].path;
        benchmark::RegisterBenchmark(("BmpToJpeg/" + PictureKey(i)).c_str(), Convert, bmp, Conversion::Library);
        benchmark::RegisterBenchmark(("DirectJpeg/" + PictureKey(i)).c_str(), Convert, bmp, Conversion::Direct);
        benchmark::RegisterBenchmark(("InPlaceJpeg/" + PictureKey(i)).c_str(), Convert, bmp, Conversion::InPlace);
    }

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_lib.ClosePort(g_port);

    // The library's JPEG is the direct encode's, byte for byte, at every size.
    std::string differing;
    for (const kesto_bench::BenchPicture& picture : setup.pictures) {
        if (!ConvertOnce(picture.path, ConvertedName(picture.path, Conversion::Library), Conversion::Library) ||
            !ConvertOnce(picture.path, ConvertedName(picture.path, Conversion::Direct), Conversion::Direct) ||
            kesto_bench::ReadWholeFile(ConvertedName(picture.path, Conversion::Library)) !=
                kesto_bench::ReadWholeFile(ConvertedName(picture.path, Conversion::Direct)))
            differing += (differing.empty() ? "" : ", ") + picture.label;
    }

    // Peak memory of one conversion, each way in turn, after a first one of each.
    std::vector<Comparison> memory;
    for (std::size_t i = 0; i < setup.pictures.size(); ++i) {
        const std::string& bmp = setup.pictures[i].path;
        std::map<Conversion, std::vector<double>> peaks;
        for (int r = 0; r <= kMemoryRepetitions; ++r) {
            for (Conversion how : {Conversion::Library, Conversion::Direct, Conversion::InPlace}) {
                double peak = PeakBytesOf([&] { return ConvertOnce(bmp, ConvertedName(bmp, how), how); });
                if (r > 0 && peak >= 0) peaks[how].push_back(peak);
            }
        }
        if (peaks[Conversion::Library].empty() || peaks[Conversion::Direct].empty()) continue;
        const std::string what = "Kesto_BmpToJpeg, " + setup.pictures[i].label + ", peak memory";
        memory.push_back({what, "direct, new file and rename", kesto_bench::SpreadOf(peaks[Conversion::Library]),
                          kesto_bench::SpreadOf(peaks[Conversion::Direct]), 0, "<= 1.1", true});
        memory.push_back({what, "direct, in place", kesto_bench::SpreadOf(peaks[Conversion::Library]),
                          kesto_bench::SpreadOf(peaks[Conversion::InPlace]), 0, "", true});
    }

    std::vector<Comparison> reads, crowds, codec, exports, conversions;
    auto add = [&reporter](std::vector<Comparison>& rows, const std::string& what, const std::string& ours,
                           const std::string& reference, const std::string& theirs, std::size_t bytes,
                           const std::string& target) {
        if (reporter.Has(ours) && reporter.Has(theirs))
            rows.push_back({what, reference, reporter.Seconds(ours), reporter.Seconds(theirs), bytes, target});
    };
    for (int type : kPhotoTypes) {
        const std::string t = std::to_string(type);
        add(reads, "Kesto_ReadMsg, PhotoType " + t, "ReadMsg/" + t, "floor", "ReadFloor/" + t, 0, type == 0 ? "<= 1.1" : "<= 1.3");
    }
    add(crowds, "Kesto_ReadMsg, PhotoType 0, 100,000 other files in the photo folder", "CrowdedRead/crowded",
        "the same, uncrowded folder", "CrowdedRead/plain", 0, "<= 2");
    add(crowds, "Kesto_ReadMsg, PhotoType 0, 100,000 names of ended processes", "CrowdedRead/ended",
        "the same, uncrowded folder", "CrowdedRead/plain", 0, "<= 2");
    add(crowds, "Kesto_StrBase64ToPhoto, 6 bytes, 100,000 entries in /tmp", "SmallTextToPhoto/crowded",
        "the same, uncrowded /tmp", "SmallTextToPhoto/plain", 0, "<= 2");
    for (std::int64_t n : kCodecSizes) {
        const std::string arg = "/" + std::to_string(n), size = SizeText(n);
        add(codec, "Base64Encode, " + size, "Base64Encode" + arg, "EVP_EncodeBlock", "EVP_EncodeBlock" + arg,
            static_cast<std::size_t>(n), ">= 1.0");
        add(codec, "Base64Decode, " + size, "Base64Decode" + arg, "EVP_DecodeBlock", "EVP_DecodeBlock" + arg,
            static_cast<std::size_t>(n), ">= 1.0");
        add(exports, "Kesto_PhotoToStrBase64, " + size, "PhotoToStrBase64" + arg, "read + EVP_EncodeBlock",
            "ReadAndEncodeBlock" + arg, 0, "<= 1.1");
        add(exports, "Kesto_StrBase64ToPhoto, " + size, "StrBase64ToPhoto" + arg, "EVP_DecodeBlock + new file, rename",
            "DecodeBlockAndReplace" + arg, 0, "<= 1.1");
    }
    for (std::size_t i = 0; i < setup.pictures.size(); ++i) {
        const std::string key = PictureKey(i), what = "Kesto_BmpToJpeg, " + setup.pictures[i].label;
        add(conversions, what, "BmpToJpeg/" + key, "direct, new file and rename", "DirectJpeg/" + key, 0, "<= 1.1");
        add(conversions, what, "BmpToJpeg/" + key, "direct, in place", "InPlaceJpeg/" + key, 0, "");
    }
    kesto_bench::PrintComparisons("Reads against their floor (CPU time; ratio = read / floor)", reads);
    if (reporter.Has("DirectoryTest"))
        std::printf("\nThe photo directory test (chdir), which the floor does not make: %.1f us a read\n",
                    reporter.Seconds("DirectoryTest").median * 1e6);
    kesto_bench::PrintComparisons("Calls in crowded folders against the same calls in uncrowded ones (CPU time; ratio = crowded / uncrowded)",
                                  crowds);
    std::printf("\nThe first call of the process in each folder, which looks through it for leftovers once (wall time):\n");
    for (const auto& first : g_firstCall) std::printf("- %s: %.2f ms\n", first.first.c_str(), first.second * 1e3);
    if (!crowdNote.empty()) std::printf("Not measured as asked: %s\n", crowdNote.c_str());
    kesto_bench::PrintComparisons("Base64 codec against OpenSSL (speed in CPU time; ratio = ours / OpenSSL)", codec);
    kesto_bench::PrintComparisons("Base64 exports against the same file work and OpenSSL (CPU time; ratio = export / direct)",
                                  exports);
    kesto_bench::PrintComparisons("Image conversion against a direct libjpeg-turbo encode (CPU time; ratio = ours / direct)",
                                  conversions);
    std::printf("\nJPEG bytes of Kesto_BmpToJpeg against the direct encode: %s\n",
                differing.empty() ? "the same for every picture" : ("different for " + differing).c_str());
    kesto_bench::PrintComparisons("Image conversion, peak resident memory one call adds (ratio = ours / direct)", memory);

    for (const std::string& tmp : g_tmp)
        if (!tmp.empty()) umount2(tmp.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(g_folder, ignored);
    benchmark::Shutdown();
    return 0;
}
