// Photo files named after the card through a whole read: the holder's text never leads a
// file out of the photo directory, and the photo directory is tested at every read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sim_control.h"
#include "support/loaded_library.h"
#include "support/sim_card.h"
#include "support/test_paths.h"

namespace {

using kesto_test::LoadedLibrary;

constexpr int kPort = 1001;
constexpr int kCompressedOnly = 3;

class PhotoNaming : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
        photos_ = dir_.File("photos");
        std::filesystem::create_directories(photos_);
        ASSERT_EQ(KESTO_FN(lib_, Kesto_SetPhotoType)(kCompressedOnly), 0);
        ASSERT_EQ(KESTO_FN(lib_, Kesto_SetPhotoPath)(2, photos_.c_str()), 0);
    }
    void TearDown() override {
        std::filesystem::current_path(kesto_test::ProgramDirectory());
        std::remove(kesto_test::FallbackFile("tmp.WLT").c_str());
        Sim_Reset();
        WltSim_Reset();
    }

    // Reads the card and returns the photo file the record names ("" when none).
    std::string Read() {
        EXPECT_EQ(KESTO_FN(lib_, Kesto_OpenPort)(kPort), 0);
        IdentityRecord record;
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(KESTO_FN(lib_, Kesto_ReadMsg)(kPort, 0, &record), 0);
        KESTO_FN(lib_, Kesto_ClosePort)(kPort);
        return std::string(record.PhotoFileName, strnlen(record.PhotoFileName, sizeof record.PhotoFileName));
    }

    std::string InPhotos(const std::string& name) const { return photos_ + kesto_test::PathSeparator() + name; }

    LoadedLibrary lib_;
    kesto_test::ScratchDirectory dir_{"photo-naming"};
    kesto_test::ScratchDirectory cardDir_{"photo-naming-card"};
    std::string photos_;
};

TEST_F(PhotoNaming, HostileCardNamesStayInThePhotoDirectory) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"..\\..\\evil", "___.._evil_330106198307120426.WLT"},
        {"../../evil", "___.._evil_330106198307120426.WLT"},
        {"a:b*c?d", "a_b_c_d_330106198307120426.WLT"},
        {"..", "___330106198307120426.WLT"},
    };
    ASSERT_EQ(KESTO_FN(lib_, Kesto_SetPhotoName)(3), 0);
    for (const Case& c : cases) {
        kesto_test::LoadCard(cardDir_, {{"name", c.name}});
        EXPECT_EQ(Read(), InPhotos(c.file)) << c.name;
        EXPECT_TRUE(kesto_test::FileExists(InPhotos(c.file))) << c.name;
        std::remove(InPhotos(c.file).c_str());
    }
    EXPECT_FALSE(kesto_test::FileExists(dir_.File("evil_330106198307120426.WLT")));
}

TEST_F(PhotoNaming, DeviceNameIsNotOpenedAsADevice) {
    ASSERT_EQ(KESTO_FN(lib_, Kesto_SetPhotoName)(1), 0);
    kesto_test::LoadCard(cardDir_, {{"name", "NUL"}});
    EXPECT_EQ(Read(), InPhotos("_NUL.WLT"));
    EXPECT_EQ(kesto_test::FileSize(InPhotos("_NUL.WLT")), 1024);
}

TEST_F(PhotoNaming, ChineseNameIsSpelledAsTheFileSystemSpellsIt) {
    ASSERT_EQ(KESTO_FN(lib_, Kesto_SetPhotoName)(1), 0);  // the sample card's holder
#ifdef _WIN32
    const std::string file = InPhotos("\xC1\xD6\xCF\xFE\xC3\xB7.WLT");  // GBK
#else
    const std::string file = InPhotos("\xE6\x9E\x97\xE6\x99\x93\xE6\xA2\x85.WLT");  // UTF-8
#endif
    EXPECT_EQ(Read(), file);
    EXPECT_EQ(kesto_test::FileSize(file), 1024);
}

// User-defined characters (the private-use units the card text takes them from) keep holders
// who differ only in them apart: each has a file name of its own.
TEST_F(PhotoNaming, UserDefinedCharactersGiveNamesOfTheirOwn) {
    struct Case {
        const char* cardText;  // UTF-8 in the card fixture
        const char* gbk;
        const char* utf8;
    } cases[] = {
        {"\xEE\x80\x80", "\xAA\xA1", "\xEE\x80\x80"},  // U+E000, the first user-defined code
        {"\xEE\x80\x81", "\xAA\xA2", "\xEE\x80\x81"},
        {"\xEE\x93\x86", "\xA1\x40", "\xEE\x93\x86"},  // U+E4C6, the area below the GBK letters
        {"\xEE\x9D\xA6", "\xA2\xAB", "\xEE\x9D\xA6"},  // U+E766, a GBK code without a character
    };
    ASSERT_EQ(KESTO_FN(lib_, Kesto_SetPhotoName)(1), 0);
    for (const Case& c : cases) {
        kesto_test::LoadCard(cardDir_, {{"name", std::string("\xE6\x9E\x97") + c.cardText}});  // 林 and the character
#ifdef _WIN32
        const std::string file = InPhotos(std::string("\xC1\xD6") + c.gbk + ".WLT");
#else
        const std::string file = InPhotos(std::string("\xE6\x9E\x97") + c.utf8 + ".WLT");
#endif
        EXPECT_EQ(Read(), file) << c.utf8;
        EXPECT_EQ(kesto_test::FileSize(file), 1024) << c.utf8;
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(photos_)) files += entry.is_regular_file();
    EXPECT_EQ(files, sizeof cases / sizeof cases[0]);
}

TEST_F(PhotoNaming, DirectoryRemovedFallsBackAndMadeAgainIsUsedAgain) {
    EXPECT_EQ(Read(), InPhotos("tmp.WLT"));
    std::filesystem::current_path(kesto_test::ProgramDirectory());  // the directory test made it current
    std::filesystem::remove_all(photos_);
    EXPECT_EQ(Read(), kesto_test::FallbackFile("tmp.WLT"));
    std::filesystem::create_directories(photos_);
    EXPECT_EQ(Read(), InPhotos("tmp.WLT"));
}

}  // namespace
