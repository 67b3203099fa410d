// The simulator's compressed photo and the decoder stand-in: the photo survives the round
// trip, anything else is refused, forced results, the call log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/sdtapi.h"
#include "abi/wltrs.h"
#include "sim_control.h"
#include "support/test_paths.h"

namespace {

using kesto_test::FileExists;
using kesto_test::FileSize;

// "照片" as the system spells file names: the ANSI code page 936 on Windows, UTF-8 elsewhere.
#ifdef _WIN32
const char* const kChineseName = "\xD5\xD5\xC6\xAC";
#else
const char* const kChineseName = "\xE7\x85\xA7\xE7\x89\x87";
#endif

// The padded rows take 308 * 126 = 38808 bytes and the two BMP headers 14 + 40 = 54, so a decoded
// photo must be exactly 38862 bytes long.
constexpr long kBmpFileSize = 54 + 308 * 126;  // 102 pixels of 3 bytes, padded to 308, 126 rows

// An empty value, 0 by 0 without pixels, is what ReadBmp returns for a file it cannot use, so
// tests check the size before they touch the pixels.
struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // top-down, R G B
};

// Reads n bytes, lowest first, as BMP headers store numbers: the loop starts at the highest byte,
// so 26 01 gives 1, then 1 * 256 + 0x26 = 0x126. The caller makes sure that at + n stays inside b.
unsigned Le(const std::string& b, std::size_t at, int n) {
    unsigned v = 0;
    // Without the cast a byte of 0x80 or more could be sign-extended and overwrite the higher bits
    // already gathered.
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The sample picture: a binary PPM whose header holds one comment line.
Rgb ReadPpm(const std::string& path) {
    std::string b = kesto_test::ReadFile(path);
    std::size_t at = 0;
    std::vector<int> numbers;
    at = b.find('\n') + 1;  // "P6"
    while (numbers.size() < 3) {
        if (b[at] == '#') {
            at = b.find('\n', at) + 1;
            continue;
        }
        // Stepping over exactly one separator matters after the third number: the next byte is
        // already the first pixel and may itself have the value of a space or newline.
        std::size_t end = b.find_first_of(" \n", at);
        numbers.push_back(std::atoi(b.substr(at, end - at).c_str()));
        at = end + 1;
    }
    // The third number, the maximum sample value, is read only to get past it; the samples are
    // taken as one byte each.
    Rgb rgb{numbers[0], numbers[1], std::vector<unsigned char>(b.begin() + static_cast<std::ptrdiff_t>(at), b.end())};
    return rgb;
}

// Gives the pixels in the same layout as ReadPpm, top row first and red before blue, so the two
// results can be compared index by index. A wrong header field is reported with EXPECT and reading
// goes on; a missing signature or too little data gives an empty Rgb.
Rgb ReadBmp(const std::string& path) {
    std::string b = kesto_test::ReadFile(path);
    Rgb rgb;
    // The header fields read below end at offset 34, so this length check also keeps Le inside the
    // string.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return rgb;
    EXPECT_EQ(Le(b, 2, 4), b.size()) << "file size field";
    EXPECT_EQ(Le(b, 14, 4), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(Le(b, 26, 2), 1u) << "planes";
    EXPECT_EQ(Le(b, 28, 2), 24u) << "bits per pixel";
    EXPECT_EQ(Le(b, 30, 4), 0u) << "uncompressed";
    rgb.width = static_cast<int>(Le(b, 18, 4));
    rgb.height = static_cast<int>(Le(b, 22, 4));  // positive: bottom-up
    // Rows are stored at a multiple of four bytes: 102 pixels need 306, and (306 + 3) & ~3 gives
    // 308.
    std::size_t offset = Le(b, 10, 4), row = (static_cast<std::size_t>(rgb.width) * 3 + 3) & ~std::size_t(3);
    // Once this passes, the row and pixel indexes in the loop stay within the file's bytes.
    if (rgb.width <= 0 || rgb.height <= 0 || b.size() < offset + row * rgb.height) return Rgb();
    for (int y = 0; y < rgb.height; ++y) {
        // The file stores the bottom row first, so output row 0 of a 126-row picture comes from
        // stored row 125. The inner loop runs from byte 2 to byte 0 because a pixel is stored
        // blue, green, red.
        std::size_t from = offset + row * static_cast<std::size_t>(rgb.height - 1 - y);
        for (int x = 0; x < rgb.width; ++x)
            for (int c = 2; c >= 0; --c) rgb.pixels.push_back(static_cast<unsigned char>(b[from + 3 * x + c]));
    }
    return rgb;
}

// The weights add up to 1, so the result keeps the 0 to 255 scale of the channels.
double Grey(const unsigned char* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// Mean absolute difference, per pixel, of grey levels or of one colour channel (0-2).
double MeanDifference(const Rgb& a, const Rgb& b, int channel) {
    double sum = 0;
    // The count comes from a alone: b must hold at least as many pixels and a must not be empty,
    // or the division has no meaning.
    std::size_t n = a.pixels.size() / 3;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char *p = &a.pixels[3 * i], *q = &b.pixels[3 * i];
        // A negative channel selects grey. The bytes are promoted to int before the subtraction,
        // so a darker pixel in a gives a negative difference, not a wrapped one.
        sum += channel < 0 ? std::fabs(Grey(p) - Grey(q)) : std::abs(p[channel] - q[channel]);
    }
    return sum / static_cast<double>(n);
}

// The reader and decoder simulators keep cards, forced results and logs outside the fixture
// object. Resetting both before and after a test keeps one test's settings from reaching the next.
class SimPhoto : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
    }
    void TearDown() override {
        Sim_Reset();
        WltSim_Reset();
    }

    // The sample card's compressed photo, as the reader hands it out.
    static std::string CardPhoto() {
        std::vector<unsigned char> text(512), photo(1024);
        unsigned int tl = 0, pl = 0;
        // The last argument 1 lets the call open the port itself. EXPECT is needed here because
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 1), 0x90);
        return std::string(photo.begin(), photo.end());
    }

    // The first call passes no buffer and only asks for the length. The second gets one byte more
    // for the terminating zero, which is then dropped so that the text compares equal to a plain
    // string.
    std::string DecoderLog() const {
        std::string text(static_cast<std::size_t>(WltSim_GetLog(nullptr, 0)) + 1, '\0');
        WltSim_GetLog(&text[0], static_cast<int>(text.size()));
        text.pop_back();
        return text;
    }

    kesto_test::ScratchDirectory dir_{"sim-photo"};
};

TEST_F(SimPhoto, DecodedBmpResemblesTheCardsPicture) {
    std::string wlt = dir_.File("card.WLT");
    kesto_test::WriteFile(wlt, CardPhoto());
    ASSERT_EQ(GetBmp(wlt.c_str(), 2), 1);
    std::string bmpPath = dir_.File("card.Bmp");
    ASSERT_EQ(FileSize(bmpPath), kBmpFileSize);
    Rgb decoded = ReadBmp(bmpPath);
    ASSERT_EQ(decoded.width, 102);
    ASSERT_EQ(decoded.height, 126);

    Rgb source = ReadPpm(kesto_test::ProgramDirectory() + kesto_test::PathSeparator() + "sample-card" +
                         kesto_test::PathSeparator() + "portrait.ppm");
    ASSERT_EQ(source.width, 102);
    // MeanDifference indexes both pictures by the first one's size, so the sizes must agree before
    // it is called.
    ASSERT_EQ(source.pixels.size(), decoded.pixels.size());
    // The decoded picture only has to be close, not equal: on average within 14 grey levels of
    // 255, and within 28 for a single colour channel.
    const double kBound = 14.0;
    EXPECT_LT(MeanDifference(source, decoded, -1), kBound);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_LT(MeanDifference(source, decoded, channel), 2 * kBound) << "channel " << channel;

    // The measure tells pictures apart: the negative and the colours swapped fail it.
    Rgb negative = source, swapped = source;
    for (unsigned char& v : negative.pixels) v = static_cast<unsigned char>(255 - v);
    for (std::size_t i = 0; i < swapped.pixels.size(); i += 3) std::swap(swapped.pixels[i], swapped.pixels[i + 2]);
    EXPECT_GT(MeanDifference(negative, decoded, -1), 4 * kBound);
    // Channel 0 of the swapped picture holds the source's blue. Compared with the decoded red it
    // must exceed 28, the limit that the right picture has to stay under, so a mix-up of channel
    // order cannot pass.
    EXPECT_GT(MeanDifference(swapped, decoded, 0), 2 * kBound);
}

TEST_F(SimPhoto, BmpReplacesTheExtensionAndAnyExistingFile) {
    std::string photo = CardPhoto();
    // A dot in the folder name with none in the file name: the extension must be added after
    // "photo", not put in place of ".dir".
    std::filesystem::create_directory(dir_.File("dotted.dir"));
    struct Case {
        std::string input, output;
    };
    const Case cases[] = {
        {dir_.File("a.WLT"), dir_.File("a.Bmp")},
        {dir_.File("b.x.wlt"), dir_.File("b.x.Bmp")},
        {dir_.File("noext"), dir_.File("noext.Bmp")},
        {dir_.File(kChineseName) + ".WLT", dir_.File(kChineseName) + ".Bmp"},
        {dir_.File("dotted.dir") + kesto_test::PathSeparator() + "photo",
         dir_.File("dotted.dir") + kesto_test::PathSeparator() + "photo.Bmp"},
    };
    for (const Case& c : cases) {
        kesto_test::WriteFile(c.input, photo);
        // The three old bytes make the size check below prove that the existing file was replaced.
        kesto_test::WriteFile(c.output, "old");
        EXPECT_EQ(GetBmp(c.input.c_str(), 1), 1) << c.input;
        EXPECT_EQ(FileSize(c.output), kBmpFileSize) << c.output;
    }
}

TEST_F(SimPhoto, AnythingButAnIntactCompressedPhotoGivesZeroAndNoFile) {
    std::string photo = CardPhoto();
    std::string flipped = photo;
    flipped[600] = static_cast<char>(flipped[600] ^ 0x10);
    std::string shortened = photo;
    // The length stays at 1024, so the file's size alone cannot give the cut away.
    for (std::size_t i = 500; i < shortened.size(); ++i) shortened[i] = 0;  // a photo cut at 500 bytes
    struct Case {
        const char* what;
        // Only compared with null; what goes into the file is bytes. That is how "empty file"
        // differs from "missing file".
        const char* content;  // null: no file at all
        std::string bytes;
        int kind;
    };
    const Case cases[] = {
        {"missing file", nullptr, "", 2},
        {"empty file", "", "", 2},
        {"foreign bytes", "x", std::string(1024, 'Q'), 2},
        {"one bit changed", "x", flipped, 2},
        {"cut short", "x", shortened, 2},
        {"one byte too many", "x", photo + "!", 2},
        {"truncated", "x", photo.substr(0, 1000), 2},
        {"interface kind 0", "x", photo, 0},
        {"interface kind 3", "x", photo, 3},
    };
    for (const Case& c : cases) {
        std::string wlt = dir_.File("in.WLT"), bmp = dir_.File("in.Bmp");
        // The cases share both names, so a file left by an earlier case would spoil the
        // missing-file case or the check that no picture appears.
        std::remove(wlt.c_str());
        std::remove(bmp.c_str());
        if (c.content != nullptr) kesto_test::WriteFile(wlt, c.bytes);
        EXPECT_EQ(GetBmp(wlt.c_str(), c.kind), 0) << c.what;
        EXPECT_FALSE(FileExists(bmp)) << c.what;
    }
    EXPECT_EQ(GetBmp(nullptr, 1), 0);
}

TEST_F(SimPhoto, ForcedResultWritesNothingAndTheLogRecordsEveryCall) {
    std::string wlt = dir_.File("f.WLT"), bmp = dir_.File("f.Bmp");
    kesto_test::WriteFile(wlt, CardPhoto());
    // The first argument switches forcing on or off, the second is the result GetBmp then returns.
    WltSim_ForceResult(1, 7);
    EXPECT_EQ(GetBmp(wlt.c_str(), 1), 7);
    EXPECT_FALSE(FileExists(bmp));
    WltSim_ForceResult(1, 1);
    EXPECT_EQ(GetBmp(wlt.c_str(), 1), 1);
    EXPECT_FALSE(FileExists(bmp)) << "success claimed, nothing written";
    // With forcing off the same input is decoded again, which shows that the photo itself was not
    // the reason for the missing file.
    WltSim_ForceResult(0, 0);
    EXPECT_EQ(GetBmp(wlt.c_str(), 2), 1);
    EXPECT_TRUE(FileExists(bmp));
    EXPECT_EQ(GetBmp(nullptr, 5), 0);
    // Forced, real and refused calls are all logged with the kind as passed, and a null path is
    // written as "null".
    EXPECT_EQ(DecoderLog(), "GetBmp " + wlt + " 1 -> 7\nGetBmp " + wlt + " 1 -> 1\nGetBmp " + wlt +
                                " 2 -> 1\nGetBmp null 5 -> 0\n");
    WltSim_Reset();
    EXPECT_EQ(DecoderLog(), "");
}

TEST_F(SimPhoto, PhotoFollowsTheFixturesPicture) {
    // A black picture of another size: the decoded photo is black at 102 x 126.
    kesto_test::WriteFile(dir_.File("black.ppm"), "P6 20 30 255\n" + std::string(20 * 30 * 3, '\0'));
    // The picture is named without a folder and is found next to card.txt. Port 1001 must be
    // listed because CardPhoto reads from it.
    std::string card = "name = A\nsex = 1\nnation = 01\nborn = 19900101\naddress = B\nid_number = C\n"
                       "authority = D\nvalid_from = 20100101\nvalid_to = 20200101\nphoto = black.ppm\nports = 1001\n";
    kesto_test::WriteFile(dir_.File("card.txt"), card);
    ASSERT_EQ(Sim_LoadCard(dir_.File("card.txt").c_str()), 0) << Sim_LastError();
    std::string wlt = dir_.File("black.WLT");
    kesto_test::WriteFile(wlt, CardPhoto());
    ASSERT_EQ(GetBmp(wlt.c_str(), 2), 1);
    Rgb decoded = ReadBmp(dir_.File("black.Bmp"));
    ASSERT_EQ(decoded.width, 102);
    ASSERT_EQ(decoded.height, 126);
    // Values up to 11 pass, which leaves room for small coding errors around pure black. ASSERT
    // stops at the first bad value instead of reporting up to 38556 of them.
    for (unsigned char v : decoded.pixels) ASSERT_LT(v, 12);
}

}  // namespace
