// The conversion exports through the built library: the simulated decoder behind Kesto_GetBmp,
// and the Base64 exports' bytes as the caller receives them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim_control.h"
#include "support/loaded_library.h"
#include "support/test_paths.h"

namespace {

using kesto_test::LoadedLibrary;

// The buffer starts zeroed, so a log with nothing written to it comes back as an empty string.
std::string DecoderLog() {
    char log[4096] = {};
    WltSim_GetLog(log, sizeof log);
    return log;
}

// Both simulators are reset before and after each test, because a forced decoder result would
// otherwise carry over into the next one.
class PhotoConversions : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
    }
    void TearDown() override {
        Sim_Reset();
        WltSim_Reset();
    }

    // The card's compressed photo as the reader hands it out, saved as a file.
    std::string SaveCardPhoto(int port, const std::string& name) {
        EXPECT_EQ(KESTO_FN(lib_, Kesto_OpenPort)(port), 0);
        std::vector<unsigned char> text(2048), photo(2048);
        unsigned int textLength = 0, photoLength = 0;
        EXPECT_EQ(KESTO_FN(lib_, Kesto_ReadBaseMsg)(port, text.data(), &textLength, photo.data(), &photoLength, 0), 0);
        KESTO_FN(lib_, Kesto_ClosePort)(port);
        EXPECT_EQ(photoLength, 1024u);
        std::string path = dir_.File(name);
        // The length is passed explicitly because the compressed photo is binary and may hold zero
        // bytes, which would cut a C string short.
        kesto_test::WriteFile(path, std::string(reinterpret_cast<const char*>(photo.data()), photoLength));
        return path;
    }

    LoadedLibrary lib_;
    kesto_test::ScratchDirectory dir_{"photo-conversions"};
};

TEST_F(PhotoConversions, GetBmpDecodesTheCardsPhotoBesideIt) {
    struct Case {
        int port, kind;
    } cases[] = {{1001, 2}, {1, 1}};
    for (const Case& c : cases) {
        std::string name = "photo" + std::to_string(c.port);
        std::string wlt = SaveCardPhoto(c.port, name + ".WLT");
        // Clears what was logged so far, so the exact comparison below sees just the line of this
        // one conversion.
        WltSim_Reset();
        EXPECT_EQ(KESTO_FN(lib_, Kesto_GetBmp)(c.port, wlt.c_str()), 0);
        // The decoder's own success value is 1, while the export reports the same success as 0.
        EXPECT_EQ(DecoderLog(), "GetBmp " + wlt + " " + std::to_string(c.kind) + " -> 1\n");
        std::string bmp = kesto_test::ReadFile(dir_.File(name + ".Bmp"));
        // 54 bytes are the 14-byte BMP file header plus the 40-byte info header.
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
    }
}

TEST_F(PhotoConversions, GetBmpFailures) {
    std::string garbage = dir_.File("garbage.WLT");
    // The file has the 1024 bytes of a real compressed photo, so its content is what gets
    // rejected, not its size.
    kesto_test::WriteFile(garbage, std::string(1024, 'x'));
    EXPECT_EQ(KESTO_FN(lib_, Kesto_GetBmp)(1001, garbage.c_str()), KESTO_E_DECODER);
    EXPECT_EQ(KESTO_FN(lib_, Kesto_GetBmp)(1001, dir_.File("missing.WLT").c_str()), KESTO_E_DECODER);
    EXPECT_FALSE(kesto_test::FileExists(dir_.File("garbage.Bmp")));
    // A decoder result of 3 reaches the caller unchanged, unlike the 1 that becomes 0 on success.
    WltSim_ForceResult(1, 3);
    EXPECT_EQ(KESTO_FN(lib_, Kesto_GetBmp)(1001, garbage.c_str()), 3);
}

TEST_F(PhotoConversions, Base64TextAndBackReachTheCaller) {
    std::string bytes;
    // 37 is odd, so any 256 consecutive values cover every byte value, zero included. The first
    // three bytes are 00 25 4A, which encode to "ACVK".
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xFF));
    std::string photo = dir_.File("photo.jpg");
    kesto_test::WriteFile(photo, bytes);

    std::vector<char> text(1336 + 4, '#');  // 4 * ceil(1000 / 3) characters, then untouched bytes
    int length = 0;
    ASSERT_EQ(KESTO_FN(lib_, Kesto_PhotoToStrBase64)(text.data(), &length, photo.c_str()), 0);
    ASSERT_EQ(length, 1336);
    EXPECT_EQ(std::string(text.data() + 1336, 4), "####");
    EXPECT_EQ(std::string(text.data(), 8), "ACVKb5S5");
    // 1000 is 333 * 3 + 1, so one byte is left over: 999 * 37 ends in 0x63, which gives "Yw" and
    // two padding signs.
    EXPECT_EQ(std::string(text.data() + 1332, 4), "Yw==");

    char path[300];
    std::memset(path, '#', sizeof path);
    // The text has no terminator, so its end is known from the length alone.
    ASSERT_EQ(KESTO_FN(lib_, Kesto_StrBase64ToPhoto)(text.data(), length, path), 0);
#ifdef _WIN32
    const std::string fixed = "C:\\temp.jpg";
#else
    const std::string fixed = "/tmp/temp.jpg";
#endif
    // Everything after the path must still be '#': the export writes no terminator, and the caller
    // has to clear the buffer beforehand.
    EXPECT_EQ(std::string(path, sizeof path), fixed + std::string(sizeof path - fixed.size(), '#'));
    EXPECT_EQ(kesto_test::ReadFile(fixed), bytes);
}

TEST_F(PhotoConversions, Base64FailuresLeaveTheCallersBuffersAlone) {
    char text[8] = "abcdefg";
    int length = 99;
    EXPECT_EQ(KESTO_FN(lib_, Kesto_PhotoToStrBase64)(text, &length, dir_.File("missing.jpg").c_str()),
              KESTO_E_FILE_READ);
    EXPECT_EQ(length, 99);
    EXPECT_STREQ(text, "abcdefg");

    char path[300] = "untouched";
    // "Zm9v" is valid Base64 of four characters, so the negative length is the one reason for the
    // refusal.
    EXPECT_EQ(KESTO_FN(lib_, Kesto_StrBase64ToPhoto)("Zm9v", -4, path), KESTO_E_BAD_LENGTH);
    EXPECT_STREQ(path, "untouched");
}

}  // namespace
