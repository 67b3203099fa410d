// What the benchmark programs of both platforms share: the built library loaded as an
// application loads it, scratch files, a test picture and the table of ratios.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define KESTO_STATIC  // declarations only: the exports come from the loaded library
#include "KestoIDCardAPI.h"

namespace kesto_bench {

// The nine text fields of the card's text block: offset, character count and record slot,
// for the floors that convert them directly.
struct CardField {
    int offset;
    int characters;
    std::size_t slot;
};
constexpr CardField kCardFields[] = {
    {0, 15, offsetof(IdentityRecord, Name)},         {30, 1, offsetof(IdentityRecord, Sex)},
    {32, 2, offsetof(IdentityRecord, Nation)},       {36, 8, offsetof(IdentityRecord, Born)},
    {52, 35, offsetof(IdentityRecord, Address)},     {122, 18, offsetof(IdentityRecord, IdNumber)},
    {158, 15, offsetof(IdentityRecord, Authority)},  {188, 8, offsetof(IdentityRecord, UserLifeBegin)},
    {204, 8, offsetof(IdentityRecord, UserLifeEnd)},
};

// The exports the benchmarks call, from the library beside this program.
struct LibraryExports {
    decltype(&Kesto_FindReader) FindReader = nullptr;
    decltype(&Kesto_OpenPort) OpenPort = nullptr;
    decltype(&Kesto_ClosePort) ClosePort = nullptr;
    decltype(&Kesto_ReadMsg) ReadMsg = nullptr;
    decltype(&Kesto_SetPhotoType) SetPhotoType = nullptr;
    decltype(&Kesto_SetPhotoPath) SetPhotoPath = nullptr;
    decltype(&Kesto_BmpToJpeg) BmpToJpeg = nullptr;
    decltype(&Kesto_PhotoToStrBase64) PhotoToStrBase64 = nullptr;
    decltype(&Kesto_StrBase64ToPhoto) StrBase64ToPhoto = nullptr;
};

// Loads the library; false, and *error says why, when it or one of the exports is missing.
bool LoadLibraryExports(LibraryExports* exports, std::string* error);

// A new folder for the photo files under KESTO_BENCH_DIR, else the system's temporary folder;
// and the separator of its paths.
std::string MakeScratchFolder();
char Separator();

std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, bool binary = true);

// A 24-bit bottom-up BMP file of a smooth picture with some detail, as a camera's would be.
std::vector<std::uint8_t> SyntheticBmp(int width, int height);

// A picture to convert: its name in the tables and its BMP file.
struct BenchPicture {
    std::string label;  // "card photo 102 x 126"
    std::string path;
};

// What both programs start from: the simulated reader found and opened, photo files going to
// a new scratch folder, and the pictures to convert written there: the card's photo as the
// decoder writes it, then a synthetic picture of each size asked for.
struct BenchSetup {
    int port = 0;
    std::string folder;
    std::vector<BenchPicture> pictures;
};

// Prepares the setup through the library; false, with a message on standard error naming
// program, when the reader does not answer or the first read fails.
bool PrepareBench(const LibraryExports& lib, const char* program, const std::vector<std::pair<int, int>>& sizes,
                  BenchSetup* setup);

// The median and the extremes of repeated measurements.
struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
    int count = 0;
};
Spread SpreadOf(std::vector<double> samples);

// One line of the ratio table: our time (or speed, or memory) against the reference's.
struct Comparison {
    std::string what;       // "Kesto_ReadMsg, PhotoType 1"
    std::string reference;  // "floor"
    Spread ours;            // seconds per operation (bytes for a memory row)
    Spread theirs;
    std::size_t bytes;      // bytes per operation for a speed in MB/s; 0 for a time
    std::string target;     // "<= 1.3", ">= 1.0" or ""
    bool memory = false;    // ours and theirs are peak bytes
};

// Prints the comparisons as a Markdown table: each side's median with its minimum and maximum
// over the repetitions, and the ratio of the medians (time or memory: ours / reference; speed:
// ours / reference) with the range the extremes allow.
void PrintComparisons(const std::string& title, const std::vector<Comparison>& rows);

}  // namespace kesto_bench
