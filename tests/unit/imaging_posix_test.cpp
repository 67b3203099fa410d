// The POSIX imaging service: its results read by libjpeg and libpng directly (not through the
// library's own decoding), its BMP reader on damaged files, and POSIX file hazards.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "photo/jpeg_conversion.h"
#include "support/test_paths.h"
#include "unit/image_fixtures.h"

namespace {

using kesto_test::BmpKind;
using kesto_test::Picture;
using kesto_test::Rgba;
using kesto_test::ScratchDirectory;

// manager must stay the first member: libjpeg gets a pointer to it, and JpegFail casts that
// pointer back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// libjpeg requires error_exit not to return, and its standard handler ends the process. Jumping
// back to ReadJpeg turns a bad file into a failed test instead.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// ok becomes true only after the last decoding step, so on failure the other fields may be partly
// filled.
struct JpegFile {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> rgb;
    // Quantisation table 0 as the file stores it, which shows the quality the encoder used.
    std::vector<unsigned> luminanceTable;
};

// Decodes with libjpeg as any application would; RGB out.
void ReadJpeg(const std::string& bytes, JpegFile* out) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    // Set after jpeg_std_error, which fills in every handler and would overwrite this one.
    error.manager.error_exit = JpegFail;
    jpeg_create_decompress(&info);
    // When JpegFail jumps here setjmp returns a second time, with 1. The jump runs no destructors,
    // so the vectors being filled belong to the caller's object and not to this function.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Reading the header has already loaded the tables, so they can be copied before any pixel is
    // decoded.
    for (int i = 0; i < DCTSIZE2; ++i) out->luminanceTable.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
    out->components = info.num_components;
    // This has to come between jpeg_read_header, which picks a default output space, and
    // jpeg_start_decompress, which fixes the output.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline with each row it delivers, so the row's place in the
        // buffer follows from it and the loop ends at the height.
        JSAMPROW row = out->rgb.data() + static_cast<std::size_t>(info.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out->ok = true;
}

// libjpeg's own luminance table at its default quality.
std::vector<unsigned> DefaultLuminanceTable() {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    // The defaults depend on the input colour space, which must be set first. They include the
    // quantisation tables, so nothing has to be compressed and no destination is needed.
    jpeg_set_defaults(&info);
    std::vector<unsigned> table;
    for (int i = 0; i < DCTSIZE2; ++i) table.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
    jpeg_destroy_compress(&info);
    return table;
}

struct PngFile {
    bool ok = false;
    int width = 0;
    int height = 0;
    // Whether the file itself carries alpha; rgba holds four channels either way.
    bool alpha = false;
    std::vector<std::uint8_t> rgba;
};

PngFile ReadPng(const std::string& bytes) {
    PngFile out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    // The first read call puts the file's own format here, so alpha is taken before the next line
    // replaces it with the format wanted.
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // The size follows from the format just set: width * height * 4 bytes.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for packed rows, so pixel i starts at byte 4 * i.
    out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
    return out;
}

// Averages the absolute difference over the three channels of each pixel: one pixel off by 3, 0
// and 6 gives 3. The bounds come from expected alone, so rgb must be packed and at least that
// large.
double MeanDifference(const std::vector<std::uint8_t>& rgb, const Picture& expected) {
    long total = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * expected.width + x) * 3];
            Rgba e = expected.At(x, y);
            total += std::abs(p[0] - e.r) + std::abs(p[1] - e.g) + std::abs(p[2] - e.b);
        }
    }
    return static_cast<double>(total) / (3.0 * expected.width * expected.height);
}

// The test framework builds a new fixture object for each test, so each has its own
// ScratchDirectory object, and Write returns the path to hand to the library.
class PosixImaging : public ::testing::Test {
protected:
    ScratchDirectory dir{"posix-imaging"};
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir.File(name);
        kesto_test::WriteFile(path, bytes);
        return path;
    }
};

TEST_F(PosixImaging, JpegIsReadByLibjpegAtTheSourceSizeAndDefaultQuality) {
    Picture photo = kesto_test::Gradient(102, 126);
    std::string source = Write("photo.bmp", kesto_test::MakeBmp(photo, BmpKind{24}));
    // The extension of the destination chooses the format, here in mixed case to show that case
    // does not matter.
    ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), dir.File("photo.Jpg").c_str()), 0);
    JpegFile jpeg;
    ReadJpeg(kesto_test::ReadFile(dir.File("photo.Jpg")), &jpeg);
    ASSERT_TRUE(jpeg.ok);
    EXPECT_EQ(jpeg.width, 102);
    EXPECT_EQ(jpeg.height, 126);
    EXPECT_EQ(jpeg.components, 3);
    // JPEG loses detail, so the mean is checked and not each pixel. A limit of 6 levels leaves
    // room for that loss, while swapped channels or rows in this gradient would be far above it.
    EXPECT_LT(MeanDifference(jpeg.rgb, photo), 6.0);
    EXPECT_EQ(jpeg.luminanceTable, DefaultLuminanceTable());

    std::vector<Rgba> palette;
    std::vector<std::uint8_t> indexes;
    Picture columns;
    columns.width = 16;
    columns.height = 9;
    for (int i = 0; i < 16; ++i)
        palette.push_back(Rgba{static_cast<std::uint8_t>(250 - i * 15), static_cast<std::uint8_t>(i * 12),
                               static_cast<std::uint8_t>(90 + i * 5), 255});
    // The width is 16, so i % 16 is the column and each column has one palette colour. columns
    // holds the colours the decoded file should show.
    for (int i = 0; i < 16 * 9; ++i) {
        indexes.push_back(static_cast<std::uint8_t>(i % 16));
        columns.pixels.push_back(palette[i % 16]);
    }
    std::string indexed = Write("palette.bmp", kesto_test::MakeIndexedBmp(8, 16, 9, palette, indexes));
    ASSERT_EQ(Kesto_BmpToJpeg(indexed.c_str(), dir.File("palette.jpg").c_str()), 0);
    JpegFile small;
    ReadJpeg(kesto_test::ReadFile(dir.File("palette.jpg")), &small);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.width, 16);
    EXPECT_EQ(small.height, 9);
    EXPECT_LT(MeanDifference(small.rgb, columns), 6.0);
}

// PNG is lossless, so here each pixel must match exactly.
TEST_F(PosixImaging, PngIsReadByLibpngWithExactColours) {
    Picture photo = kesto_test::Gradient(31, 17);
    std::string source = Write("photo.bmp", kesto_test::MakeBmp(photo, BmpKind{24}));
    ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), dir.File("photo.png").c_str()), 0);
    PngFile png = ReadPng(kesto_test::ReadFile(dir.File("photo.png")));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, 31);
    ASSERT_EQ(png.height, 17);
    // A 24-bit source has no alpha, and the output must not gain any.
    EXPECT_FALSE(png.alpha);
    for (int i = 0; i < 31 * 17; ++i) {
        Rgba e = photo.pixels[i];
        // The four bytes go into int vectors, so one check covers the pixel and a failure prints
        // numbers.
        ASSERT_EQ(std::vector<int>(png.rgba.begin() + 4 * i, png.rgba.begin() + 4 * i + 4),
                  (std::vector<int>{e.r, e.g, e.b, 255}))
            << "pixel " << i;
    }

    // A source with alpha must keep it. In this picture it runs from 255 down to 255 - (8 * 5 + 4
    // * 3) = 203, and the colours have to come back unchanged beside it.
    Picture translucent = kesto_test::Gradient(9, 5, true);
    std::string alphaSource = Write("alpha.png", kesto_test::MakePng(translucent, true, 8));
    ASSERT_EQ(Kesto_BmpToJpeg(alphaSource.c_str(), dir.File("alpha-out.png").c_str()), 0);
    PngFile withAlpha = ReadPng(kesto_test::ReadFile(dir.File("alpha-out.png")));
    ASSERT_TRUE(withAlpha.ok);
    EXPECT_TRUE(withAlpha.alpha);
    for (int i = 0; i < 9 * 5; ++i) {
        Rgba e = translucent.pixels[i];
        ASSERT_EQ(std::vector<int>(withAlpha.rgba.begin() + 4 * i, withAlpha.rgba.begin() + 4 * i + 4),
                  (std::vector<int>{e.r, e.g, e.b, e.a}))
            << "pixel " << i;
    }
}

TEST_F(PosixImaging, BmpIsWrittenAsAPlainBottomUpFile) {
    Picture photo = kesto_test::Gradient(10, 6);
    std::string bytes = kesto_test::MakeBmp(photo, BmpKind{24});
    std::string source = Write("photo.bmp", bytes);
    ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), dir.File("copy.DIB").c_str()), 0);
    std::string copy = kesto_test::ReadFile(dir.File("copy.DIB"));
    // Both are 246 bytes: 54 of headers and 6 rows of 32, each row being 30 bytes of pixels and 2
    // of padding.
    ASSERT_EQ(copy.size(), bytes.size());
    EXPECT_EQ(copy.compare(0, 2, "BM"), 0);
    EXPECT_EQ(copy[14], 40);  // a BITMAPINFOHEADER
    // The low byte of the bits-per-pixel field.
    EXPECT_EQ(copy[28], 24);
    // Compares the pixels, row order and padding included. The header fields not checked above,
    // such as the resolution, are free to differ.
    EXPECT_EQ(copy.substr(54), bytes.substr(54));
}

TEST_F(PosixImaging, EncodersAreExactlyThoseWeHave) {
    std::vector<std::string> listed;
    for (const auto& e : kesto::platform::ListImageEncoders()) listed.push_back(e.format + " " + e.extensions);
    EXPECT_EQ(listed, (std::vector<std::string>{"BMP *.BMP;*.DIB;*.RLE", "JPEG *.JPG;*.JPEG;*.JPE;*.JFIF",
                                                "PNG *.PNG"}));
    std::string source = Write("photo.bmp", kesto_test::MakeBmp(kesto_test::Gradient(4, 4), BmpKind{24}));
    for (const char* name : {"x.gif", "x.tif", "x.tiff"}) {
        // The call returns 0 here just as it does after a conversion, so only the missing file
        // tells that nothing was written.
        EXPECT_EQ(Kesto_BmpToJpeg(source.c_str(), dir.File(name).c_str()), 0);
        EXPECT_FALSE(kesto_test::FileExists(dir.File(name))) << name;
    }
}

TEST_F(PosixImaging, DrawingConvertsAnyDecodedLayoutTo32Bits) {
    std::vector<Rgba> palette = {Rgba{1, 2, 3, 255}, Rgba{200, 100, 50, 255}};
    std::vector<std::uint8_t> indexes = {0, 1, 1, 0, 1, 0};
    std::string source = Write("two.bmp", kesto_test::MakeIndexedBmp(1, 3, 2, palette, indexes));
    kesto::platform::DecodedImagePtr decoded = kesto::platform::DecodeImageFile(source);
    ASSERT_NE(decoded, nullptr);
    for (auto layout : {kesto::platform::PixelLayout::Rgb32, kesto::platform::PixelLayout::Argb32}) {
        kesto::platform::Bitmap target;
        target.width = 3;
        target.height = 2;
        target.layout = layout;
        target.alpha = layout == kesto::platform::PixelLayout::Argb32;
        // Three pixels of 4 bytes make a row of 12, and two rows make the 24 bytes below.
        target.stride = 12;
        // Neither palette colour is all zeros, so a pixel that was never drawn shows up.
        target.pixels.assign(24, 0);
        ASSERT_TRUE(kesto::platform::DrawDecodedImage(*decoded, &target));
        for (int i = 0; i < 6; ++i) {
            Rgba got = kesto_test::PixelAt(target, i % 3, i / 3);
            Rgba want = palette[indexes[i]];
            // The buffer began at zero, so in the Argb32 round the 255 must have been written by
            // the drawing. For Rgb32, PixelAt reports 255 whatever the fourth byte holds.
            EXPECT_EQ((std::vector<int>{got.r, got.g, got.b, got.a}), (std::vector<int>{want.r, want.g, want.b, 255}));
        }
    }
}

// Takes the string by value and returns the changed copy, so calls can be nested and the original
// stays good for the next case. The value goes in low byte first, as BMP fields are stored, and at
// + 3 must lie inside the string.
std::string Patch32(std::string bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

// Damaged or unsupported BMP files are refused whole: 0 and no file, never a crash.
TEST_F(PosixImaging, DamagedBmpFilesAreRefused) {
    // 150 bytes: 54 of headers and 4 rows of 24. The patches below hit the pixel offset at 10,
    // header size at 14, width at 18, height at 22, bits at 28, compression at 30 and colours used
    // at 46.
    std::string good = kesto_test::MakeBmp(kesto_test::Gradient(8, 4), BmpKind{24});
    std::vector<Rgba> palette(4, Rgba{9, 9, 9, 255});
    // 78 bytes: 54 of headers, 16 of palette and 8 of pixels. A claim of 256 colours would need
    // 1024 bytes of palette, which is past the end.
    std::string indexed = kesto_test::MakeIndexedBmp(8, 4, 2, palette, std::vector<std::uint8_t>(8, 3));
    // The three masks follow the 40-byte header, so red, green and blue are at offsets 54, 58 and
    // 62.
    BmpKind fields{16, 3, 40, {0xF800, 0x07E0, 0x001F, 0}};
    std::string bitFields = kesto_test::MakeBmp(kesto_test::Gradient(4, 4), fields);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Some cases differ only in which limit they cross. A header size of 124 ends at byte 138,
    // which is past the pixel offset of 54 but inside the 150-byte file; with the file cut to 60
    // bytes it also passes the end. A picture 100000 pixels square needs about 30,000,000,000
    // bytes, more than 32 bits can count.
    const Case cases[] = {
        {"pixels cut short", good.substr(0, good.size() - 1)},
        {"pixel offset past the end", Patch32(good, 10, 0x7FFFFFF0)},
        {"zero width", Patch32(good, 18, 0)},
        {"negative width", Patch32(good, 18, static_cast<std::uint32_t>(-8))},
        {"zero height", Patch32(good, 22, 0)},
        {"most negative height", Patch32(good, 22, 0x80000000u)},
        {"huge picture, small file", Patch32(Patch32(good, 18, 100000), 22, 100000)},
        {"header size unknown", Patch32(good, 14, 99)},
        {"header reaching into the pixels", Patch32(good, 14, 124)},
        {"header longer than the file", Patch32(good.substr(0, 60), 14, 124)},
        {"run-length compression", Patch32(indexed, 30, 1)},
        {"2 bits a pixel", Patch32(good, 28, 2)},
        {"more colours than 8 bits hold", Patch32(indexed, 46, 300)},
        {"palette past the end", Patch32(indexed, 46, 256)},
        {"24 bits with bit fields", Patch32(good, 30, 3)},
        {"gaps in a mask", Patch32(bitFields, 54, 0xF0F0)},
        {"mask wider than the pixel", Patch32(bitFields, 54, 0x1F0000)},
        {"no colour masks", Patch32(Patch32(Patch32(bitFields, 54, 0), 58, 0), 62, 0)},
        {"only the signature", "BM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string source = Write("bad.bmp", c.bytes);
        std::string out = dir.File("bad.png");
        EXPECT_EQ(Kesto_BmpToJpeg(source.c_str(), out.c_str()), 0);
        // The return value is 0 for good files too, so the absence of output is the real check.
        // The cases share one output name, so a file left by one would fail those after it as
        // well.
        EXPECT_FALSE(kesto_test::FileExists(out));
    }
    // The unchanged files do convert: each case above fails for its own damage.
    for (const std::string* bytes : {&good, &indexed, &bitFields}) {
        std::string source = Write("fine.bmp", *bytes);
        EXPECT_EQ(Kesto_BmpToJpeg(source.c_str(), dir.File("fine.png").c_str()), 0);
        EXPECT_EQ(kesto_test::FileKind(dir.File("fine.png")), "png");
        // Removed so that each of the three sources has to produce a file of its own.
        std::filesystem::remove(dir.File("fine.png"));
    }
}

// Random damage to each kind of source: whatever is decoded, nothing crashes or hangs.
TEST_F(PosixImaging, RandomlyDamagedSourcesDoNotCrash) {
    std::vector<std::string> originals = {
        kesto_test::MakeBmp(kesto_test::Gradient(12, 7), BmpKind{24}),
        kesto_test::MakeIndexedBmp(4, 9, 3, std::vector<Rgba>(16, Rgba{5, 6, 7, 255}), std::vector<std::uint8_t>(27, 15)),
        kesto_test::MakePng(kesto_test::Gradient(12, 7, true), true, 8),
    };
    // The library makes the JPEG original itself; jpeg is the path of the BMP it is made from.
    std::string jpeg = Write("photo.bmp", originals[0]);
    ASSERT_EQ(Kesto_BmpToJpeg(jpeg.c_str(), dir.File("photo.jpg").c_str()), 0);
    originals.push_back(kesto_test::ReadFile(dir.File("photo.jpg")));
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(20240);
    for (const std::string& original : originals) {
        for (int round = 0; round < 100; ++round) {
            std::string bytes = original;
            // One to four bytes change in a round. The same place may be hit twice, or get the
            // value it had, so a round can leave the file whole.
            int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
            // One round in ten also cuts the file, to anything from empty to one byte short.
            if (round % 10 == 0) bytes.resize(random() % bytes.size());
            std::string source = Write("damaged.bin", bytes);
            // The result is not checked, because a file with slight damage may still decode.
            Kesto_BmpToJpeg(source.c_str(), dir.File("damaged.png").c_str());
        }
    }
    // After 400 conversions, failed ones included, the library must count no image object still
    // alive.
    EXPECT_EQ(kesto::testing::ImageObjectCount(), 0);
}

// Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
// here, so a plain blocking open would hang the test.
TEST_F(PosixImaging, FifoSourceDoesNotHang) {
    std::string fifo = dir.File("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Kesto_BmpToJpeg(fifo.c_str(), dir.File("pipe.jpg").c_str()), 0);
    EXPECT_FALSE(kesto_test::FileExists(dir.File("pipe.jpg")));
}

// libjpeg's own encode of the picture's rows at its defaults.
std::string DirectJpeg(const Picture& picture) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // Given a null buffer and size 0, jpeg_mem_dest allocates the memory itself and enlarges it as
    // needed. Destroying the compressor does not release it, hence the free at the end.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            Rgba p = picture.At(x, y);
            row[3 * x] = p.r;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.b;
        }
        // jpeg_write_scanlines takes an array of row pointers, here an array of one.
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    // out and size are final only after jpeg_finish_compress, which writes what is still buffered.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// 64-bit FNV-1a: each byte is mixed in by xor and then multiplied, with unsigned overflow
// wrapping. An empty string gives the starting value.
std::uint64_t Fnv1a(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The JPEG bytes of every source layout, as this conversion has always written them: a change
// to how rows reach libjpeg must not change one byte. A 24-bit BMP also gives exactly what a
// direct libjpeg encode of its rows gives.
TEST_F(PosixImaging, JpegBytesOfEachLayoutAreUnchanged) {
    Picture card = kesto_test::Gradient(102, 126);
    // Thirteen 24-bit pixels take 39 bytes and one of padding, so a reader that ignores padding
    // gets its colours out of step.
    Picture odd = kesto_test::Gradient(13, 7);
    // The same colours as odd with only the alpha changed. Its JPEG must equal that of odd, which
    // shows that alpha is dropped and not blended in.
    Picture translucent = kesto_test::Gradient(13, 7, true);
    BmpKind topDown{24};
    topDown.topDown = true;
    BmpKind rgb565{16, 3, 40, {0xF800, 0x07E0, 0x001F, 0}};
    BmpKind alphaField{32, 3, 108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000u}};
    BmpKind swapped{32, 3, 40, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}};  // bit fields of no fixed layout
    BmpKind fields16{16, 3, 40, {0x0F00, 0x00F0, 0x000F, 0}};
    std::vector<Rgba> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(Rgba{static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 9),
                               static_cast<std::uint8_t>(i * 5), 255});
    std::vector<std::uint8_t> indexes;
    // 5 and 16 share no factor, so 16 pixels in a row use each palette entry once and neighbours
    // differ.
    for (int i = 0; i < 13 * 7; ++i) indexes.push_back(static_cast<std::uint8_t>((i * 5) % 16));
    std::vector<std::uint8_t> bits(13 * 7);
    // Runs of three equal bits do not line up with bytes, so a mistake in bit order shows.
    for (int i = 0; i < 13 * 7; ++i) bits[i] = static_cast<std::uint8_t>((i / 3) % 2);
    std::string jpegSource = Write("source.bmp", kesto_test::MakeBmp(odd, BmpKind{24}));
    ASSERT_EQ(Kesto_BmpToJpeg(jpegSource.c_str(), dir.File("source.jpg").c_str()), 0);
    struct Case {
        const char* what;
        std::string source;
        std::uint64_t digest;
    };
    // Sources with the same 8-bit colours share a digest: the 24-bit, 32-bit and PNG forms of the
    // gradient have one, and the 8-bit and 4-bit palette files have another. The 16-bit forms lose
    // low bits and the JPEG source was already compressed once, so each of those has its own.
    const Case cases[] = {
        {"24-bit card photo", kesto_test::MakeBmp(card, BmpKind{24}), 0xc3879665298fa5baull},
        {"24-bit bottom-up, padded rows", kesto_test::MakeBmp(odd, BmpKind{24}), 0xdffc83e9164b8bccull},
        {"24-bit top-down", kesto_test::MakeBmp(odd, topDown), 0xdffc83e9164b8bccull},
        {"32-bit plain", kesto_test::MakeBmp(odd, BmpKind{32}), 0xdffc83e9164b8bccull},
        {"32-bit with an alpha field", kesto_test::MakeBmp(translucent, alphaField), 0xdffc83e9164b8bccull},
        {"16-bit 555", kesto_test::MakeBmp(odd, BmpKind{16}), 0x6a3216a73a03c02eull},
        {"16-bit 565", kesto_test::MakeBmp(odd, rgb565), 0xae22a758bc96ca33ull},
        {"32-bit bit fields", kesto_test::MakeBmp(odd, swapped), 0xdffc83e9164b8bccull},
        {"16-bit bit fields", kesto_test::MakeBmp(odd, fields16), 0x7f32a331519320c4ull},
        {"8-bit palette", kesto_test::MakeIndexedBmp(8, 13, 7, palette, indexes), 0x8a614421cf2c1665ull},
        {"4-bit palette", kesto_test::MakeIndexedBmp(4, 13, 7, palette, indexes, true), 0x8a614421cf2c1665ull},
        {"1-bit palette", kesto_test::MakeIndexedBmp(1, 13, 7, {palette[3], palette[12]}, bits), 0x704782856154cfacull},
        {"PNG with alpha", kesto_test::MakePng(translucent, true, 8), 0xdffc83e9164b8bccull},
        {"PNG, 16 bits a channel", kesto_test::MakePng(odd, false, 16), 0xdffc83e9164b8bccull},
        {"JPEG", kesto_test::ReadFile(dir.File("source.jpg")), 0x8d436f8a28050b73ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name tells nothing about the format, so the kind of source has to be found from its
        // bytes.
        std::string source = Write("layout.bin", c.source);
        // The cases share one output name, so from the second on the conversion also has to
        // replace an existing file.
        std::string out = dir.File("layout.jpg");
        ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), out.c_str()), 0);
        std::string bytes = kesto_test::ReadFile(out);
        ASSERT_EQ(kesto_test::FileKind(out), "jpeg");
        EXPECT_EQ(Fnv1a(bytes), c.digest) << std::hex << Fnv1a(bytes);
    }
    ASSERT_EQ(Kesto_BmpToJpeg(Write("card.bmp", cases[0].source).c_str(), dir.File("card.jpg").c_str()), 0);
    // The expected bytes come from the libjpeg this test is linked with, so this check does not
    // rest on a recorded digest.
    EXPECT_EQ(kesto_test::ReadFile(dir.File("card.jpg")), DirectJpeg(card));
}

// A link planted at the destination's name is replaced; the file it points to is not written.
TEST_F(PosixImaging, LinkAtTheDestinationIsReplacedNotFollowed) {
    std::string source = Write("photo.bmp", kesto_test::MakeBmp(kesto_test::Gradient(4, 4), BmpKind{24}));
    std::string victim = Write("victim.txt", "precious");
    std::string link = dir.File("photo.jpg");
    // The link is there before the conversion. Opening the destination in place for writing would
    // follow it and overwrite victim.txt.
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(Kesto_BmpToJpeg(source.c_str(), link.c_str()), 0);
    EXPECT_EQ(kesto_test::ReadFile(victim), "precious");
    // is_symlink looks at the name itself, while FileKind below would read through a link, so this
    // is the check that shows the link is gone.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(kesto_test::FileKind(link), "jpeg");
}

}  // namespace

#endif  // !_WIN32
