/*
 * Loads the built library's exports at run time, prepares the picture files that the benchmarks
 * convert, and turns measurements into Markdown ratio tables. LibraryExports must be filled first,
 * because PrepareBench works through its pointers: it opens the simulated reader, reads one card
 * for its photo and leaves BMP files whose paths go into BenchSetup. Measured samples pass through
 * SpreadOf into Comparison rows, which PrintComparisons formats. Nothing is kept here between
 * calls, so closing the port and removing the scratch folder fall to the caller.
 */
#include "bench_common.h"

#include "sim_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace kesto_bench {

namespace {

// The folder of the running executable, without a trailing separator, so the library is looked for
// beside the program and not in the working directory.
std::string ProgramFolder() {
#ifdef _WIN32
    char buffer[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string path(buffer);
#else
    char buffer[4096] = {};
    // readlink adds no terminating zero, so the string is built from the returned count; a failure
    // (-1) gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
#endif
    return path.substr(0, path.find_last_of("\\/"));
}

// Looks up one export and casts it to the pointer type of *fn. *error is written only on failure,
// so a chain of calls can share one string.
template <typename Fn>
bool Find(void* library, const char* name, Fn* fn, std::string* error) {
#ifdef _WIN32
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(library), name)));
#else
    *fn = reinterpret_cast<Fn>(dlsym(library, name));
#endif
    if (*fn == nullptr) *error = std::string("export ") + name + " not found";
    return *fn != nullptr;
}

// Stores the low bytes of value at out[at], least significant first: 54 in 4 bytes becomes 36 00
// 00 00 in hex. The vector must already reach at + bytes, since nothing is resized.
void PutLE(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool LoadLibraryExports(LibraryExports* exports, std::string* error) {
#ifdef _WIN32
    std::string path = ProgramFolder() + "\\KestoIDCardAPI.dll";
    void* library = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    std::string path = ProgramFolder() + "/libKestoIDCardAPI.so";
    // RTLD_NOW resolves the library's undefined functions here, so no lazy binding falls into a
    // timed call; RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (library == nullptr) {
        *error = "cannot load " + path;
        return false;
    }
    // The chain stops at the first export that is missing, which is the one *error names; the
    // pointers after it stay null. The library is never unloaded, so the pointers remain valid
    // until the process ends.
    return Find(library, "Kesto_FindReader", &exports->FindReader, error) &&
           Find(library, "Kesto_OpenPort", &exports->OpenPort, error) &&
           Find(library, "Kesto_ClosePort", &exports->ClosePort, error) &&
           Find(library, "Kesto_ReadMsg", &exports->ReadMsg, error) &&
           Find(library, "Kesto_SetPhotoType", &exports->SetPhotoType, error) &&
           Find(library, "Kesto_SetPhotoPath", &exports->SetPhotoPath, error) &&
           Find(library, "Kesto_BmpToJpeg", &exports->BmpToJpeg, error) &&
           Find(library, "Kesto_PhotoToStrBase64", &exports->PhotoToStrBase64, error) &&
           Find(library, "Kesto_StrBase64ToPhoto", &exports->StrBase64ToPhoto, error);
}

// The process id in the name keeps programs running at the same time apart. An empty
// KESTO_BENCH_DIR counts as unset, and a folder that cannot be created throws from
// create_directories.
std::string MakeScratchFolder() {
    namespace fs = std::filesystem;
#ifdef _WIN32
    unsigned long id = GetCurrentProcessId();
#else
    unsigned long id = static_cast<unsigned long>(getpid());
#endif
    const char* chosen = std::getenv("KESTO_BENCH_DIR");
    fs::path parent = chosen != nullptr && *chosen != '\0' ? fs::path(chosen) : fs::temp_directory_path();
    fs::path folder = parent / ("kesto-bench-" + std::to_string(id));
    fs::create_directories(folder);
    return folder.string();
}

char Separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

// An empty result stands for a file that is missing, empty or not read in full; callers cannot
// tell these apart.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        }
    }
    std::fclose(f);
    return bytes;
}

bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, bool binary) {
    std::FILE* f = std::fopen(path.c_str(), binary ? "wb" : "w");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts because buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

std::vector<std::uint8_t> SyntheticBmp(int width, int height) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 102 needs 306 bytes and gets 308.
    // With 126 rows that makes 38808 pixel bytes and a file of 38862.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t pixels = stride * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> bmp(54 + pixels, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The header fields in order of offset: file size, start of the pixels, size of the info
    // header, width, height, planes, bits per pixel and size of the pixel data. Fields left at
    // zero include the compression, which means uncompressed. A positive height makes the rows
    // bottom-up.
    PutLE(bmp, 2, static_cast<std::uint32_t>(bmp.size()), 4);
    PutLE(bmp, 10, 54, 4);
    PutLE(bmp, 14, 40, 4);
    PutLE(bmp, 18, static_cast<std::uint32_t>(width), 4);
    PutLE(bmp, 22, static_cast<std::uint32_t>(height), 4);
    PutLE(bmp, 26, 1, 2);
    PutLE(bmp, 28, 24, 2);
    PutLE(bmp, 34, static_cast<std::uint32_t>(pixels), 4);
    // A fixed seed gives the same picture in every run, so results can be compared. The
    // multiplication wraps modulo 2^32 by the rules of unsigned arithmetic.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp.data() + 54 + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Four bits of the generator, 0 to 15, moved to -8 to 7, so the grain is spread around
            // zero.
            int grain = static_cast<int>((noise >> 16) & 15) - 8;
            double cx = x - width / 2.0, cy = y - height / 2.0;
            // Pixels closer to the centre than a third of the width form a disc that differs in
            // colour, which gives the smooth gradient an edge.
            int face = std::sqrt(cx * cx + cy * cy) < width / 3.0 ? 60 : 0;
            auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp(120 + 100 * x / width - face + grain);
            row[3 * x + 1] = clamp(90 + 120 * y / height + face / 2 + grain);
            row[3 * x + 2] = clamp(160 + face + grain);
        }
    }
    return bmp;
}

// Takes the samples by value because sorting reorders them. No samples give a Spread of zeros with
// count 0; an even count averages the middle two, so 1, 2, 4, 10 has the median 3.
Spread SpreadOf(std::vector<double> samples) {
    Spread spread;
    if (samples.empty()) return spread;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    spread.median = n % 2 != 0 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    spread.min = samples.front();
    spread.max = samples.back();
    spread.count = static_cast<int>(n);
    return spread;
}

void PrintComparisons(const std::string& title, const std::vector<Comparison>& rows) {
    std::printf("\n%s\n\n", title.c_str());
    std::printf("| measurement | ours [min, max] | reference [min, max] | ratio [range] | n | target |\n"
                "|---|---|---|---|---|---|\n");
    for (const Comparison& row : rows) {
        // Shown as speeds where bytes are given (higher is better), else as times or sizes.
        auto shown = [&row](double value) {
            // For 1000000 bytes in 0.002 s this gives 500 MB/s; a time of 0.002 s without bytes
            // gives 2000 us.
            return row.bytes > 0 ? row.bytes / value / 1e6 : row.memory ? value / 1024.0 : value * 1e6;
        };
        const char* unit = row.bytes > 0 ? "MB/s" : row.memory ? "KiB" : "us";
        const char* format = row.bytes > 0 || row.memory ? "%.0f" : "%.1f";
        auto side = [&](const Spread& s) {
            char text[96];
            char a[24], b[24], c[24];
            std::snprintf(a, sizeof a, format, shown(s.median));
            // A speed falls as its time grows, so the longest time gives the lowest speed. The
            // extremes are swapped for speeds to keep the smaller figure first in the brackets.
            std::snprintf(b, sizeof b, format, shown(row.bytes > 0 ? s.max : s.min));
            std::snprintf(c, sizeof c, format, shown(row.bytes > 0 ? s.min : s.max));
            std::snprintf(text, sizeof text, "%s %s [%s, %s]", a, unit, b, c);
            return std::string(text);
        };
        const double ratio = shown(row.ours.median) / shown(row.theirs.median);
        // The lowest ratio sets our smallest shown value against the reference's largest, and the
        // highest does the reverse. Times of 2 to 3 against 4 to 5 give 0.40 to 0.75. For speeds
        // the two extremes swap roles, as in side.
        const double low = shown(row.bytes > 0 ? row.ours.max : row.ours.min) / shown(row.bytes > 0 ? row.theirs.min : row.theirs.max);
        const double high = shown(row.bytes > 0 ? row.ours.min : row.ours.max) / shown(row.bytes > 0 ? row.theirs.max : row.theirs.min);
        std::printf("| %s | %s | %s %s | %.2f [%.2f, %.2f] | %d | %s |\n", row.what.c_str(), side(row.ours).c_str(),
                    row.reference.c_str(), side(row.theirs).c_str(), ratio, low, high,
                    std::min(row.ours.count, row.theirs.count), row.target.c_str());
    }
    std::fflush(stdout);
}

bool PrepareBench(const LibraryExports& lib, const char* program, const std::vector<std::pair<int, int>>& sizes,
                  BenchSetup* setup) {
    setup->folder = MakeScratchFolder();
    Sim_Reset();
    setup->port = lib.FindReader();
    // The order of the tests matters: port 0 means that no reader was found, so OpenPort is tried
    // only with a real port, and the photo path is set only once the port is open.
    if (setup->port == 0 || lib.OpenPort(setup->port) != 0 || lib.SetPhotoPath(2, setup->folder.c_str()) != 0) {
        std::fprintf(stderr, "%s: the simulated reader does not answer\n", program);
        return false;
    }
    lib.SetPhotoType(0);
    IdentityRecord record;
    // This read comes after the photo path and type are set because it has to leave the photo file
    // that is copied next.
    if (lib.ReadMsg(setup->port, 0, &record) != 0) {
        std::fprintf(stderr, "%s: the first read failed\n", program);
        return false;
    }
    std::vector<std::uint8_t> card = ReadWholeFile(record.PhotoFileName);
    // The copy has a name of its own, so the picture to convert does not depend on what later
    // reads do with the photo file.
    setup->pictures.push_back({"card photo 102 x 126", setup->folder + Separator() + "card-photo.Bmp"});
    if (!WriteWholeFile(setup->pictures.back().path, card.data(), card.size())) return false;
    for (const std::pair<int, int>& size : sizes) {
        const std::string dimensions = std::to_string(size.first) + " x " + std::to_string(size.second);
        // A size of 640 by 480 gets the label "640 x 480" and the file picture-640x480.Bmp. The
        // four-character ending matters: kesto_bench cuts off exactly that many to name its JPEG
        // files.
        setup->pictures.push_back({dimensions, setup->folder + Separator() + "picture-" + std::to_string(size.first) +
                                                   "x" + std::to_string(size.second) + ".Bmp"});
        std::vector<std::uint8_t> bmp = SyntheticBmp(size.first, size.second);
        if (!WriteWholeFile(setup->pictures.back().path, bmp.data(), bmp.size())) return false;
    }
    return true;
}

}  // namespace kesto_bench
