// Linux benchmarks, side by side in one run:
//   - one Kesto_ReadMsg for each PhotoType against a floor that does the same work directly:
//     the same reader call, the record's nine text conversions, the same file writes and
//     deletes, the decoder call, one libjpeg-turbo encode of the same BMP and one Base64 encode;
//   - Base64Encode and Base64Decode against OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock;
//   - Kesto_BmpToJpeg against a direct libjpeg-turbo compress of the same picture.
// The simulated reader answers at once. A table of ratios follows Google Benchmark's output.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <jpeglib.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "photo/base64.h"
#include "photo/wltrs.h"
#include "reader/sdtapi.h"
#include "sim_control.h"

namespace {

using kesto_bench::Comparison;

kesto_bench::LibraryExports g_lib;
std::string g_folder;
int g_port = 0;

// ---- The floor: the read's work done directly ------------------------------------------

// A 24-bit bottom-up BMP compressed by libjpeg-turbo with its defaults (quality 75).
bool CompressBmp(const std::vector<std::uint8_t>& bmp, std::vector<std::uint8_t>* jpeg) {
    if (bmp.size() < 54) return false;
    auto le = [&bmp](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(bmp[at + static_cast<std::size_t>(i)]) << (8 * i);
        return v;
    };
    const std::uint32_t offset = le(10, 4);
    const int width = static_cast<int>(le(18, 4)), height = static_cast<int>(le(22, 4));
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (le(28, 2) != 24 || width <= 0 || height <= 0 || offset + stride * static_cast<std::size_t>(height) > bmp.size())
        return false;

    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outBytes = 0;
    jpeg_mem_dest(&info, &out, &outBytes);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bmp.data() + offset +
                                            stride * static_cast<std::size_t>(height - 1 - static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg->assign(out, out + outBytes);
    jpeg_destroy_compress(&info);
    std::free(out);
    return true;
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

        const std::string wlt = base_ + ".WLT", bmp = base_ + ".Bmp", jpg = base_ + ".Jpg", txt = base_ + ".txt";
        if (!kesto_bench::WriteWholeFile(wlt, photo, sizeof photo)) return 1;
        if (photoType == 3) return 0;
        if (GetBmp(wlt.c_str(), g_port > 1000 ? 2 : 1) != 1) return 1;
        if (photoType != 1 && photoType != 2) return 0;

        std::vector<std::uint8_t> jpeg;
        if (!CompressBmp(kesto_bench::ReadWholeFile(bmp), &jpeg) ||
            !kesto_bench::WriteWholeFile(jpg, jpeg.data(), jpeg.size()))
            return -9;
        unlink(bmp.c_str());
        if (photoType == 1) return 0;

        std::vector<std::uint8_t> bytes = kesto_bench::ReadWholeFile(jpg);
        std::vector<unsigned char> encoded(kesto::Base64EncodedBytes(bytes.size()));
        int length = EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
        bool written = kesto_bench::WriteWholeFile(txt, encoded.data(), static_cast<std::size_t>(length), false);
        unlink(jpg.c_str());
        return written ? 0 : 1;
    }

private:
    iconv_t toGbk_;
    std::string base_;
};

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

void Convert(benchmark::State& state, const std::string& bmp, bool ours) {
    const std::string jpg = bmp.substr(0, bmp.size() - 4) + (ours ? "-library.Jpg" : "-direct.Jpg");
    for (auto _ : state) {
        if (ours) {
            if (g_lib.BmpToJpeg(bmp.c_str(), jpg.c_str()) != 0) state.SkipWithError("Kesto_BmpToJpeg failed");
        } else {
            std::vector<std::uint8_t> jpeg;
            if (!CompressBmp(kesto_bench::ReadWholeFile(bmp), &jpeg) ||
                !kesto_bench::WriteWholeFile(jpg, jpeg.data(), jpeg.size()))
                state.SkipWithError("direct compress failed");
        }
    }
}

// Keeps each benchmark's time per operation (the median when repetitions are asked for).
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string& args = run.run_name.args;
            const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
            if (!median && medians_.count(name)) continue;
            if (median) medians_[name] = true;
            seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    bool Has(const std::string& name) const { return seconds_.count(name) > 0; }
    double Seconds(const std::string& name) const { return seconds_.at(name); }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> medians_;
};

const int kPhotoTypes[] = {0, 1, 2, 3, 4};
const std::int64_t kCodecSizes[] = {1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20};

std::string SizeText(std::int64_t n) {
    return n >= (1 << 20) ? std::to_string(n >> 20) + " MiB" : std::to_string(n >> 10) + " KiB";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::string error;
    if (!kesto_bench::LoadLibraryExports(&g_lib, &error)) {
        std::fprintf(stderr, "kesto_bench: %s\n", error.c_str());
        return 1;
    }
    kesto_bench::BenchSetup setup;
    if (!kesto_bench::PrepareBench(g_lib, "kesto_bench", &setup)) return 1;
    g_folder = setup.folder;
    g_port = setup.port;
    const std::string& cardBmp = setup.cardBmp;
    const std::string& largeBmp = setup.largeBmp;

    for (int type : kPhotoTypes) {
        benchmark::RegisterBenchmark(("ReadMsg/" + std::to_string(type)).c_str(), ReadMsg, type)->UseRealTime();
        benchmark::RegisterBenchmark(("ReadFloor/" + std::to_string(type)).c_str(), ReadFloor, type)->UseRealTime();
    }
    benchmark::RegisterBenchmark("DirectoryTest", DirectoryTest);
    for (std::int64_t n : kCodecSizes) {
        benchmark::RegisterBenchmark("Base64Encode", Encode, true)->Arg(n);
        benchmark::RegisterBenchmark("EVP_EncodeBlock", Encode, false)->Arg(n);
        benchmark::RegisterBenchmark("Base64Decode", Decode, true)->Arg(n);
        benchmark::RegisterBenchmark("EVP_DecodeBlock", Decode, false)->Arg(n);
    }
    for (const std::string* bmp : {&cardBmp, &largeBmp}) {
        const std::string name = bmp == &cardBmp ? "card" : "640x480";
        benchmark::RegisterBenchmark(("BmpToJpeg/" + name).c_str(), Convert, *bmp, true)->UseRealTime();
        benchmark::RegisterBenchmark(("DirectJpeg/" + name).c_str(), Convert, *bmp, false)->UseRealTime();
    }

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_lib.ClosePort(g_port);

    std::vector<Comparison> reads, codec, conversions;
    auto add = [&reporter](std::vector<Comparison>& rows, const std::string& what, const std::string& ours,
                           const std::string& reference, const std::string& theirs, std::size_t bytes,
                           const std::string& target) {
        if (reporter.Has(ours) && reporter.Has(theirs))
            rows.push_back({what, reference, reporter.Seconds(ours), reporter.Seconds(theirs), bytes, target});
    };
    for (int type : kPhotoTypes) {
        const std::string t = std::to_string(type);
        add(reads, "Kesto_ReadMsg, PhotoType " + t, "ReadMsg/" + t, "floor", "ReadFloor/" + t, 0, "<= 1.3");
    }
    for (std::int64_t n : kCodecSizes) {
        const std::string arg = "/" + std::to_string(n), size = SizeText(n);
        add(codec, "Base64Encode, " + size, "Base64Encode" + arg, "EVP_EncodeBlock", "EVP_EncodeBlock" + arg,
            static_cast<std::size_t>(n), ">= 1.0");
        add(codec, "Base64Decode, " + size, "Base64Decode" + arg, "EVP_DecodeBlock", "EVP_DecodeBlock" + arg,
            static_cast<std::size_t>(n), ">= 1.0");
    }
    add(conversions, "Kesto_BmpToJpeg, card photo 102 x 126", "BmpToJpeg/card", "libjpeg-turbo", "DirectJpeg/card", 0, "");
    add(conversions, "Kesto_BmpToJpeg, 640 x 480", "BmpToJpeg/640x480", "libjpeg-turbo", "DirectJpeg/640x480", 0, "");
    kesto_bench::PrintComparisons("Reads against their floor (time; ratio = read / floor)", reads);
    if (reporter.Has("DirectoryTest"))
        std::printf("\nThe photo directory test (chdir), which the floor does not make: %.1f us a read\n",
                    reporter.Seconds("DirectoryTest") * 1e6);
    kesto_bench::PrintComparisons("Base64 codec against OpenSSL (speed; ratio = ours / OpenSSL)", codec);
    kesto_bench::PrintComparisons("Image conversion against a direct compress (time; ratio = ours / direct)", conversions);

    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(g_folder, ignored);
    benchmark::Shutdown();
    return 0;
}
