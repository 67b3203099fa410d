// Kesto_BmpToJpeg on the platform's own imaging service. Results are decoded again by the
// library's load step: GDI+ on Windows, libjpeg and libpng on Linux (the Linux-only tests
// also decode with those libraries directly).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KestoIDCardAPI.h"
#include "photo/jpeg_conversion.h"
#include "support/test_paths.h"
#include "unit/image_fixtures.h"

namespace {

using kesto::platform::PixelLayout;
using kesto_test::BmpKind;
using kesto_test::Picture;
using kesto_test::Rgba;
using kesto_test::ScratchDirectory;

// JPEG at its default quality: a colour off by this much on average is a wrong conversion.
constexpr double kJpegMeanTolerance = 6.0;

// What the load step made of one file. The bitmap has meaning only when ok is true, so tests
// assert ok before they compare sizes or pixels.
struct Decoded {
    bool ok;
    kesto::platform::Bitmap bitmap;
};

// Loads the file into a local ImageObject and hands back only its bitmap. The object ends with the
// call, so decoding a result leaves no image object behind for TearDown's count to find.
Decoded Decode(const std::string& path) {
    kesto::ImageObject image;
    bool ok = kesto::LoadImageFile(path, &image);
    return Decoded{ok, image.bitmap};
}

// The palette picture: each of 16 columns its own entry, colours ramping in every channel.
std::vector<Rgba> ColumnPalette() {
    std::vector<Rgba> palette;
    // Red climbs from 0 to 255, green falls from 200 to 80 and blue climbs from 40 to 130. Entry
    // 15 is (255, 80, 130), so no channel leaves the range of a byte and no two entries are alike.
    for (int i = 0; i < 16; ++i)
        palette.push_back(Rgba{static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(200 - i * 8),
                               static_cast<std::uint8_t>(40 + i * 6), 255});
    return palette;
}

// Builds the same image twice, row by row from the top: as palette indexes for the BMP writer and
// as the colours expected back. Column x takes entry x modulo the palette's size, so the palette
// must not be empty. Indexes are appended, never cleared, so the caller passes an empty vector.
Picture PaletteColumns(int width, int height, const std::vector<Rgba>& palette, std::vector<std::uint8_t>* indexes) {
    Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t index = static_cast<std::uint8_t>(x % palette.size());
            indexes->push_back(index);
            p.pixels.push_back(palette[index]);
        }
    }
    return p;
}

// Gives each test its own scratch folder. After each test body, when the body's local image
// objects are gone, it checks that no image object is left and that the imaging service has
// stopped, so a leak in any conversion fails the test that caused it.
class BmpToJpeg : public ::testing::Test {
protected:
    ScratchDirectory dir{"bmp2jpeg"};
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir.File(name);
        kesto_test::WriteFile(path, bytes);
        return path;
    }
    void TearDown() override {
        EXPECT_EQ(kesto::testing::ImageObjectCount(), 0);
        EXPECT_FALSE(kesto::testing::ImagingRunning());
    }
};

TEST_F(BmpToJpeg, MissingSourceGivesMinus9AndWritesNothing) {
    std::string out = dir.File("out.jpg");
    // An absent file and a null path are reported alike. The destination is a valid one, so the
    // empty folder checked below shows that neither an output nor a temporary file was begun.
    EXPECT_EQ(Kesto_BmpToJpeg(dir.File("absent.bmp").c_str(), out.c_str()), KESTO_E_NO_SOURCE);
    EXPECT_EQ(Kesto_BmpToJpeg(nullptr, out.c_str()), KESTO_E_NO_SOURCE);
    EXPECT_TRUE(kesto_test::DirectoryEntries(dir.path()).empty());
}

// Sources that exist but give no picture: 0, and neither a new file nor a changed one.
TEST_F(BmpToJpeg, UnreadableSourceGivesZeroAndLeavesTheDestination) {
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
    };
    // The pixels of an 8 x 8 picture at 24 bits take 8 rows of 24 bytes, 192 in all, so the 60
    // bytes kept for the truncated case cannot hold them.
    std::string bmp = kesto_test::MakeBmp(kesto_test::Gradient(8, 8), BmpKind{24});
    const Case cases[] = {
        {"text", "note.bmp", "this is not a picture\n"},
        {"empty file", "empty.bmp", ""},
        {"truncated BMP", "cut.bmp", bmp.substr(0, 60)},
        {"directory", "folder.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so that the entry count at the end is exact: the source and
        // kept.jpg, and nothing else.
        ScratchDirectory scratch("unreadable");
        std::string source = scratch.File(c.name);
        if (std::string(c.what) == "directory") std::filesystem::create_directory(source);
        else kesto_test::WriteFile(source, c.bytes);
        std::string fresh = scratch.File("fresh.jpg");
        // The result is 0 here just as for a conversion that worked, so only the files can show
        // what happened.
        EXPECT_EQ(Kesto_BmpToJpeg(source.c_str(), fresh.c_str()), 0);
        EXPECT_FALSE(kesto_test::FileExists(fresh));
        std::string kept = scratch.File("kept.jpg");
        kesto_test::WriteFile(kept, "earlier result");
        EXPECT_EQ(Kesto_BmpToJpeg(source.c_str(), kept.c_str()), 0);
        EXPECT_EQ(kesto_test::ReadFile(kept), "earlier result");
        EXPECT_EQ(kesto_test::DirectoryEntries(scratch.path()).size(), 2u) << "a temporary file was left";
    }
}

// The destination's extension picks the encoder, letter case aside; without one, nothing.
TEST_F(BmpToJpeg, DestinationExtensionChoosesTheEncoder) {
    std::string source = Write("photo.bmp", kesto_test::MakeBmp(kesto_test::Gradient(20, 10), BmpKind{24}));
    // A folder whose own name ends in .jpg. The case that writes "p" inside it must find no
    // extension, because the dot belongs to the folder and not to the file name.
    std::filesystem::create_directory(dir.File("album.jpg"));
    struct Case {
        std::string name;
        const char* kind;
    };
    const char sep = kesto_test::PathSeparator();
    const Case cases[] = {
        {"a.jpg", "jpeg"},  {"b.JPG", "jpeg"},  {"c.Jpg", "jpeg"},
        {"d.jpeg", "jpeg"}, {"e.JFIF", "jpeg"}, {"f.jpe", "jpeg"},
        {"g.png", "png"},   {"h.PNG", "png"},   {"i.bmp", "bmp"},
        {"j.dib", "bmp"},   {"k", ""},          {"l.", ""},
        {"m.jpgx", ""},     {"n.jp", ""},       {"o.xyz", ""},
        {std::string("album.jpg") + sep + "p", ""},
        {std::string("no-such-folder") + sep + "q.jpg", ""},
    };
    // The call returns 0 for every row, whether or not a picture was written. The kind of the
    // output tells them apart, and an empty kind stands for no picture, so those rows skip the
    // decoding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir.File(c.name);
        EXPECT_EQ(Kesto_BmpToJpeg(source.c_str(), out.c_str()), 0);
        EXPECT_EQ(kesto_test::FileKind(out), c.kind);
        if (*c.kind == '\0') continue;
        Decoded d = Decode(out);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.bitmap.width, 20);
        EXPECT_EQ(d.bitmap.height, 10);
    }
    // The rows without a picture must leave no trace: nothing inside the folder, and no missing
    // folder created on the way.
    EXPECT_TRUE(kesto_test::DirectoryEntries(dir.File("album.jpg")).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-folder")));
    EXPECT_EQ(Kesto_BmpToJpeg(source.c_str(), nullptr), 0);
}

// Paths are the caller's 8-bit text: the ANSI code page on Windows, UTF-8 on Linux. The first
// character's second GBK byte is a backslash, which must not be taken for a separator.
TEST_F(BmpToJpeg, PathsWithChineseNames) {
#ifdef _WIN32
    const std::string name = "\x81\x5C\xD5\xD5\xC6\xAC";  // GBK
#else
    const std::string name = "\xE4\xB9\x97\xE7\x85\xA7\xE7\x89\x87";  // UTF-8
#endif
    std::string source = Write(name + ".bmp", kesto_test::MakeBmp(kesto_test::Gradient(8, 5), BmpKind{24}));
    // Checks the test's own file first, so that a name the system cannot store is not mistaken for
    // a failed conversion.
    ASSERT_TRUE(kesto_test::FileExists(source));
    std::string out = dir.File(name + ".Jpg");
    EXPECT_EQ(Kesto_BmpToJpeg(source.c_str(), out.c_str()), 0);
    EXPECT_EQ(kesto_test::FileKind(out), "jpeg");
    Decoded d = Decode(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bitmap.width, 8);
}

TEST_F(BmpToJpeg, TrueColourPhotoKeepsSizeAndColours) {
    // At 24 bits a row of 102 pixels is 306 bytes, padded to 308 in a BMP. A reader that forgot
    // the padding would shear the picture and miss the colour tolerance.
    Picture photo = kesto_test::Gradient(102, 126);
    std::string source = Write("photo.bmp", kesto_test::MakeBmp(photo, BmpKind{24}));
    std::string out = dir.File("photo.Jpg");
    ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), out.c_str()), 0);
    ASSERT_EQ(kesto_test::FileKind(out), "jpeg");
    Decoded d = Decode(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bitmap.width, 102);
    EXPECT_EQ(d.bitmap.height, 126);
    EXPECT_LT(kesto_test::Compare(d.bitmap, photo).mean, kJpegMeanTolerance);
}

TEST_F(BmpToJpeg, PalettePhotoConvertsWithItsColours) {
    std::vector<std::uint8_t> indexes;
    std::vector<Rgba> palette = ColumnPalette();
    // Sixteen columns over sixteen entries: each row uses every palette entry exactly once.
    Picture photo = PaletteColumns(16, 9, palette, &indexes);
    std::string source = Write("palette.bmp", kesto_test::MakeIndexedBmp(8, 16, 9, palette, indexes));
    std::string out = dir.File("palette.jpg");
    ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), out.c_str()), 0);
    ASSERT_EQ(kesto_test::FileKind(out), "jpeg");
    Decoded d = Decode(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bitmap.width, 16);
    EXPECT_EQ(d.bitmap.height, 9);
    EXPECT_LT(kesto_test::Compare(d.bitmap, photo).mean, kJpegMeanTolerance);
}

// Every kind of BMP the load step meets, through the lossless PNG encoder and back.
TEST_F(BmpToJpeg, BmpKindsConvertLosslesslyToPng) {
    // tolerance is the largest difference allowed in any one channel, and alpha says whether the
    // comparison takes in the alpha channel too. PNG loses nothing, so a difference comes from the
    // BMP's own depth or from reading it.
    struct Case {
        const char* what;
        std::string bmp;
        Picture expected;
        int tolerance;
        bool alpha;
    };
    std::vector<Case> cases;
    // An odd width makes row padding matter: 13 pixels are 39 bytes at 24 bits, padded to 40, and
    // 26 bytes at 16 bits, padded to 28.
    Picture gradient = kesto_test::Gradient(13, 7);
    cases.push_back({"24-bit bottom-up", kesto_test::MakeBmp(gradient, BmpKind{24}), gradient, 0, false});
    BmpKind topDown{24};
    topDown.topDown = true;
    cases.push_back({"24-bit top-down", kesto_test::MakeBmp(gradient, topDown), gradient, 0, false});
    cases.push_back({"32-bit plain", kesto_test::MakeBmp(gradient, BmpKind{32}), gradient, 0, false});
    // Five bits give 32 levels, about 8 apart on the scale of 255, hence the tolerance of 8 for
    // the 16-bit kinds.
    cases.push_back({"16-bit 555", kesto_test::MakeBmp(gradient, BmpKind{16}), gradient, 8, false});
    // The masks give red the top 5 bits, green the middle 6 and blue the low 5. Reading this file
    // as 555 would mix the channels.
    BmpKind rgb565{16, 3, 40, {0xF800, 0x07E0, 0x001F, 0}};
    cases.push_back({"16-bit 565", kesto_test::MakeBmp(gradient, rgb565), gradient, 8, false});
    // An alpha field in a BMP is not read (GDI+ ignores it too): the colours come through opaque.
    Picture translucent = kesto_test::Gradient(13, 7, true);
    BmpKind argb{32, 3, 108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000u}};
    // The expected picture is the opaque gradient and alpha is compared, so a translucent value
    // carried over from the file would fail as surely as a wrong colour.
    cases.push_back({"32-bit with an alpha field", kesto_test::MakeBmp(translucent, argb), gradient, 0, true});
    {
        std::vector<std::uint8_t> indexes;
        std::vector<Rgba> palette = ColumnPalette();
        // Columns 16 to 20 start the palette again at entries 0 to 4. In the 4-bit file below, 21
        // pixels end in the middle of a byte, which tests the handling of the last nibble.
        Picture p = PaletteColumns(21, 5, palette, &indexes);
        cases.push_back({"8-bit, 16 colours", kesto_test::MakeIndexedBmp(8, 21, 5, palette, indexes), p, 0, false});
        std::vector<std::uint8_t> nibbles;
        Picture q = PaletteColumns(21, 5, palette, &nibbles);
        cases.push_back({"4-bit top-down", kesto_test::MakeIndexedBmp(4, 21, 5, palette, nibbles, true), q, 0, false});
    }
    {
        std::vector<Rgba> two = {Rgba{10, 200, 30, 255}, Rgba{250, 20, 120, 255}};
        std::vector<std::uint8_t> indexes;
        Picture p;
        p.width = 19;
        p.height = 3;
        // The formula gives runs of three: i = 0 to 2 give index 0, 3 to 5 give 1, 6 to 8 give 0
        // again. As 19 is no multiple of 6, each row starts at another point of the pattern, so
        // swapped rows would show.
        for (int i = 0; i < 19 * 3; ++i) {
            std::uint8_t index = static_cast<std::uint8_t>((i * 7 / 3) % 2);
            indexes.push_back(index);
            p.pixels.push_back(two[index]);
        }
        cases.push_back({"1-bit", kesto_test::MakeIndexedBmp(1, 19, 3, two, indexes), p, 0, false});
    }
    {
        // A palette far shorter than the 256 entries that 8 bits could address; all 20 pixels (5 x
        // 4) use its single entry.
        std::vector<Rgba> one = {Rgba{90, 60, 30, 255}};
        cases.push_back({"8-bit, one colour", kesto_test::MakeIndexedBmp(8, 5, 4, one, std::vector<std::uint8_t>(20, 0)),
                         kesto_test::Filled(5, 4, one[0]), 0, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both names are used again for each case, so from the second case on the conversion also
        // replaces an existing PNG.
        std::string source = Write("kind.bmp", c.bmp);
        std::string out = dir.File("kind.png");
        ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), out.c_str()), 0);
        ASSERT_EQ(kesto_test::FileKind(out), "png");
        Decoded d = Decode(out);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.bitmap.width, c.expected.width);
        EXPECT_EQ(d.bitmap.height, c.expected.height);
        EXPECT_LE(kesto_test::Compare(d.bitmap, c.expected, c.alpha).largest, c.tolerance);
    }
}

// Other sources: alpha is kept as 32 bits with alpha; 16 bits a channel are drawn into 32 bits.
TEST_F(BmpToJpeg, PngSourcesKeepAlphaOrAreDrawn) {
    Picture translucent = kesto_test::Gradient(17, 9, true);
    std::string withAlpha = Write("alpha.png", kesto_test::MakePng(translucent, true, 8));
    ASSERT_EQ(Kesto_BmpToJpeg(withAlpha.c_str(), dir.File("alpha-out.png").c_str()), 0);
    Decoded d = Decode(dir.File("alpha-out.png"));
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.bitmap.alpha);
    EXPECT_EQ(kesto_test::Compare(d.bitmap, translucent, true).largest, 0);
    // JPEG has no alpha channel, so here only the kind of the output is checked, not its colours.
    ASSERT_EQ(Kesto_BmpToJpeg(withAlpha.c_str(), dir.File("alpha-out.jpg").c_str()), 0);
    EXPECT_EQ(kesto_test::FileKind(dir.File("alpha-out.jpg")), "jpeg");

    Picture deep = kesto_test::Gradient(17, 9);
    std::string sixteen = Write("deep.png", kesto_test::MakePng(deep, false, 16));
    // BMP output is lossless, so the difference of 1 allowed below covers only the rounding from
    // 16 bits a channel to 8.
    ASSERT_EQ(Kesto_BmpToJpeg(sixteen.c_str(), dir.File("deep-out.bmp").c_str()), 0);
    Decoded e = Decode(dir.File("deep-out.bmp"));
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.bitmap.width, 17);
    EXPECT_EQ(e.bitmap.height, 9);
    EXPECT_LE(kesto_test::Compare(e.bitmap, deep).largest, 1);
}

TEST_F(BmpToJpeg, LaterConversionReplacesTheEarlier) {
    // The two pictures differ in colour and in both dimensions, so anything left of the first in
    // out.jpg would show in the second's size or colours.
    std::string red = Write("red.bmp", kesto_test::MakeBmp(kesto_test::Filled(30, 20, Rgba{220, 30, 30, 255}), BmpKind{24}));
    Picture blue = kesto_test::Filled(12, 40, Rgba{20, 40, 210, 255});
    std::string blueSource = Write("blue.bmp", kesto_test::MakeBmp(blue, BmpKind{24}));
    std::string out = dir.File("out.jpg");
    ASSERT_EQ(Kesto_BmpToJpeg(red.c_str(), out.c_str()), 0);
    ASSERT_EQ(Kesto_BmpToJpeg(blueSource.c_str(), out.c_str()), 0);
    Decoded d = Decode(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bitmap.width, 12);
    EXPECT_EQ(d.bitmap.height, 40);
    EXPECT_LT(kesto_test::Compare(d.bitmap, blue).mean, kJpegMeanTolerance);

    // The source itself as the destination: read whole before it is replaced.
    ASSERT_EQ(Kesto_BmpToJpeg(blueSource.c_str(), blueSource.c_str()), 0);
    Decoded again = Decode(blueSource);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(kesto_test::Compare(again.bitmap, blue).largest, 0);
    // The full listing also proves that no temporary file stays behind, even after a file was
    // replaced by its own conversion.
    EXPECT_EQ(kesto_test::DirectoryEntries(dir.path()), (std::vector<std::string>{"blue.bmp", "out.jpg", "red.bmp"}));
}

// The service runs only while an image object exists.
TEST_F(BmpToJpeg, ServiceStopsWithTheLastImageObject) {
    std::string source = Write("photo.bmp", kesto_test::MakeBmp(kesto_test::Gradient(6, 6), BmpKind{24}));
    ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), dir.File("one.jpg").c_str()), 0);
    EXPECT_EQ(kesto::testing::ImageObjectCount(), 0);
    EXPECT_FALSE(kesto::testing::ImagingRunning());
    {
        // Held across a whole conversion, whose own image object comes and goes meanwhile. The
        // count must return to 1, not 0, and the service must keep running, or the save of held
        // further down would have nothing to work with.
        kesto::ImageObject held;
        ASSERT_TRUE(kesto::LoadImageFile(source, &held));
        EXPECT_TRUE(kesto::testing::ImagingRunning());
        ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), dir.File("two.jpg").c_str()), 0);
        EXPECT_EQ(kesto::testing::ImageObjectCount(), 1);
        EXPECT_TRUE(kesto::testing::ImagingRunning());
        EXPECT_TRUE(kesto::SaveImageFile(held, dir.File("three.png")));
    }
    // The end of the block destroyed held, the last image object, and that alone must stop the
    // service.
    EXPECT_FALSE(kesto::testing::ImagingRunning());
    EXPECT_EQ(kesto_test::FileKind(dir.File("two.jpg")), "jpeg");
    EXPECT_EQ(kesto_test::FileKind(dir.File("three.png")), "png");
    // An object into which nothing was loaded: saving it fails and creates no file.
    kesto::ImageObject empty;
    EXPECT_FALSE(kesto::SaveImageFile(empty, dir.File("four.png")));
    EXPECT_FALSE(kesto_test::FileExists(dir.File("four.png")));
}

// Conversions on several threads at once share the one service safely.
TEST_F(BmpToJpeg, ConcurrentConversions) {
    Picture photo = kesto_test::Gradient(40, 30);
    std::string source = Write("photo.bmp", kesto_test::MakeBmp(photo, BmpKind{24}));
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference, which holds because the threads are joined before those locals
        // end. All 20 conversions share one source, but each has its own output name.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
                Kesto_BmpToJpeg(source.c_str(), dir.File("out" + std::to_string(t) + "_" + std::to_string(i) + ".jpg").c_str());
        });
    }
    // Decoding starts only after every thread has ended, so each output is complete and the
    // assertions run on the test's own thread.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRounds; ++i) {
            Decoded d = Decode(dir.File("out" + std::to_string(t) + "_" + std::to_string(i) + ".jpg"));
            ASSERT_TRUE(d.ok);
            EXPECT_LT(kesto_test::Compare(d.bitmap, photo).mean, kJpegMeanTolerance);
        }
    }
}

// The encoders both services have, in GDI+'s order and with GDI+'s patterns.
TEST(ImagingService, SharedEncodersCarryTheGdiplusPatterns) {
    // This test starts and stops the service by hand, without an image object, so it must begin
    // with the service stopped for the two calls to pair up.
    ASSERT_FALSE(kesto::testing::ImagingRunning());
    ASSERT_TRUE(kesto::platform::StartImaging());
    std::vector<kesto::platform::ImageEncoder> encoders = kesto::platform::ListImageEncoders();
    kesto::platform::StopImaging();
    std::vector<std::string> shared;
    // Keeps the list's order while dropping encoders that only one service may offer, such as
    // GDI+'s GIF and TIFF, so one expected list serves both systems.
    for (const auto& e : encoders) {
        if (e.mimeType == "image/bmp" || e.mimeType == "image/jpeg" || e.mimeType == "image/png")
            shared.push_back(e.format + " " + e.mimeType + " " + e.extensions);
    }
    EXPECT_EQ(shared, (std::vector<std::string>{"BMP image/bmp *.BMP;*.DIB;*.RLE",
                                                "JPEG image/jpeg *.JPG;*.JPEG;*.JPE;*.JFIF",
                                                "PNG image/png *.PNG"}));
}

TEST(ImagingService, ExtensionIsTakenFromTheFileNamePart) {
    struct Case {
        const char* path;
        const char* extension;
    };
    // The extension runs from the last dot after the last separator, dot included. Both slashes
    // count as separators on every system: "/tmp/a.b/c" has none, "x.tar.gz" gives ".gz", and
    // "trailing." gives just the dot.
    const Case cases[] = {
        {"C:\\photos\\tmp.Jpg", ".Jpg"}, {"/tmp/a.b/c", ""},   {"C:\\a.b\\c", ""},
        {"name", ""},                    {"x.tar.gz", ".gz"}, {"dir/.hidden", ".hidden"},
        {"trailing.", "."},              {"*.JFIF", ".JFIF"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kesto::FileExtension(c.path), c.extension) << c.path;

    // The third entry's pattern list holds empty pieces, a bare star and a piece without a star or
    // dot. Only its "*.ODD" may match.
    std::vector<kesto::platform::ImageEncoder> encoders = {
        {"BMP", "image/bmp", "*.BMP;*.DIB;*.RLE", ""},
        {"JPEG", "image/jpeg", "*.JPG;*.JPEG;*.JPE;*.JFIF", ""},
        {"ODD", "image/odd", ";*;noext;*.ODD;", ""},
    };
    struct Find {
        const char* extension;
        const char* format;
    };
    // A match takes the whole extension, letter case aside: ".jp" and ".jpgx" find nothing though
    // ".jpg" is listed. "noext" finds nothing either, although that very text stands in a pattern
    // list.
    const Find finds[] = {{".jpg", "JPEG"}, {".JFIF", "JPEG"}, {".rle", "BMP"}, {".odd", "ODD"},
                          {"", nullptr},    {".", nullptr},    {".jp", nullptr}, {".jpgx", nullptr},
                          {"noext", nullptr}};
    for (const Find& f : finds) {
        const kesto::platform::ImageEncoder* found = kesto::FindEncoder(encoders, f.extension);
        // A null result and a null expectation both become "none", so a miss is compared, and
        // printed, like any other answer.
        EXPECT_EQ(found != nullptr ? found->format : "none", f.format != nullptr ? f.format : "none") << f.extension;
    }
}

}  // namespace
