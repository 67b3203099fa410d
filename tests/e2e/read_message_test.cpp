// The two reads through the built library and the simulator: results, record, files on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim_control.h"
#include "support/loaded_library.h"
#include "support/sim_card.h"
#include "support/sim_log.h"
#include "support/test_paths.h"

namespace {

using kesto_test::FileExists;
using kesto_test::FileSize;
using kesto_test::LoadedLibrary;
using kesto_test::ScratchDirectory;

// ExistingFiles reports in this order and the tests compare whole vectors, so expected lists must
// name their extensions in the same order.
const char* const kExtensions[] = {".WLT", ".Bmp", ".Jpg", ".txt", "_FP.WLT"};

// Every test starts with an open port and a record full of 0xFF, so a zero found in the record
// later was put there by a read. Tests that don't call UseScratchDirectory write to the fallback
// directory, which outlives the fixture and is therefore cleaned on both sides.
class Reads : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
        RemovePhotoFiles(kesto_test::FallbackFile("tmp"));
        port_ = KESTO_FN(lib_, Kesto_FindReader)();
        // Zero means no reader was found; the fatal assertion then keeps the test body from
        // running.
        ASSERT_NE(port_, 0);
        ASSERT_EQ(KESTO_FN(lib_, Kesto_OpenPort)(port_), 0);
        std::memset(&record_, 0xFF, sizeof record_);
    }
    void TearDown() override {
        KESTO_FN(lib_, Kesto_ClosePort)(port_);
        RemovePhotoFiles(kesto_test::FallbackFile("tmp"));
        Sim_Reset();
        WltSim_Reset();
    }

    static void RemovePhotoFiles(const std::string& base) {
        // The result of remove is ignored, since usually just some of these files exist.
        for (const char* ext : kExtensions) std::remove((base + ext).c_str());
    }

    // Photo files go to a scratch directory, named "tmp".
    std::string UseScratchDirectory() {
        // Returns the path without an extension; callers append the ones they expect.
        EXPECT_EQ(KESTO_FN(lib_, Kesto_SetPhotoPath)(2, dir_.path().c_str()), 0);
        return dir_.File("tmp");
    }

    int Read() { return KESTO_FN(lib_, Kesto_ReadMsg)(port_, 0, &record_); }
    int ReadFP(char* path) { return KESTO_FN(lib_, Kesto_ReadFPMsg)(port_, 0, &record_, path); }

    std::vector<std::string> ExistingFiles(const std::string& base) const {
        std::vector<std::string> found;
        for (const char* ext : kExtensions)
            if (FileExists(base + ext)) found.push_back(ext);
        return found;
    }

    // Takes a length instead of stopping at a terminator, so it can also check the bytes after the
    // end of a string.
    static bool AllZero(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (bytes[i] != 0) return false;
        return true;
    }

    LoadedLibrary lib_;
    ScratchDirectory dir_{"reads"};
    IdentityRecord record_;
    int port_ = 0;
};

TEST_F(Reads, WithTheSettingsAtLoadTheBmpIsLeftInTheFallbackDirectory) {
    // No setter has been called, so this read shows the defaults of a freshly loaded library.
    EXPECT_EQ(Read(), 0);
    std::string base = kesto_test::FallbackFile("tmp");
    EXPECT_EQ(FileSize(base + ".WLT"), 1024);
    EXPECT_GT(FileSize(base + ".Bmp"), 0);
    EXPECT_STREQ(record_.PhotoFileName, (base + ".Bmp").c_str());
    EXPECT_NE(record_.Name[0], 0);
    EXPECT_TRUE(AllZero(record_.Reserved, sizeof record_.Reserved));
    std::size_t used = std::strlen(record_.PhotoFileName);
    // The rest of the field must be cleared too: a bare terminator would leave the 0xFF bytes of
    // SetUp behind it.
    EXPECT_TRUE(AllZero(record_.PhotoFileName + used, sizeof record_.PhotoFileName - used));
}

TEST_F(Reads, ReaderFailureLeavesTheCallersBufferAndTheDiskAlone) {
    std::string base = UseScratchDirectory();
    // The forced reader status is expected back unchanged as the result of the read.
    Sim_ForceStatus("SDT_ReadBaseMsg", -1, 0x80);
    EXPECT_EQ(Read(), 0x80);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record_);
    // Compares every byte of the structure, so even a partly filled or cleared record would be
    // noticed.
    for (std::size_t i = 0; i < sizeof record_; ++i) ASSERT_EQ(bytes[i], 0xFF) << "byte " << i;
    EXPECT_TRUE(ExistingFiles(base).empty());
}

TEST_F(Reads, EachPhotoTypeLeavesItsFilesAndNamesOne) {
    struct Case {
        int photoType;
        std::vector<std::string> files;
        const char* named;  // extension of PhotoFileName, null for none
    };
    // Values outside 0 to 4, here 7 and -1, act like 0. Type 4 leaves no file and no name, yet the
    // read succeeds. Types 1 and 2 leave no BMP behind.
    const Case cases[] = {
        {0, {".WLT", ".Bmp"}, ".Bmp"}, {1, {".WLT", ".Jpg"}, ".Jpg"}, {2, {".WLT", ".txt"}, ".txt"},
        {3, {".WLT"}, ".WLT"},         {4, {}, nullptr},              {7, {".WLT", ".Bmp"}, ".Bmp"},
        {-1, {".WLT", ".Bmp"}, ".Bmp"},
    };
    std::string base = UseScratchDirectory();
    for (const Case& c : cases) {
        // Files of the previous row would otherwise be counted for this one.
        RemovePhotoFiles(base);
        KESTO_FN(lib_, Kesto_SetPhotoType)(c.photoType);
        // Refilled for each row, so that the zeros expected for type 4 cannot come from an earlier
        // read.
        std::memset(&record_, 0xFF, sizeof record_);
        EXPECT_EQ(Read(), 0) << "PhotoType " << c.photoType;
        EXPECT_EQ(ExistingFiles(base), c.files) << "PhotoType " << c.photoType;
        if (c.named == nullptr)
            EXPECT_TRUE(AllZero(record_.PhotoFileName, sizeof record_.PhotoFileName));
        else
            EXPECT_STREQ(record_.PhotoFileName, (base + c.named).c_str()) << "PhotoType " << c.photoType;
        // FileSize gives -1 for a file that does not exist, which is the expected answer when no
        // photo is wanted.
        EXPECT_EQ(FileSize(base + ".WLT"), c.files.empty() ? -1 : 1024);
    }
}

TEST_F(Reads, Base64TextIsExactlyTheJpegsTextWithoutTerminatorOrLineFeed) {
    std::string base = UseScratchDirectory();
    KESTO_FN(lib_, Kesto_SetPhotoType)(1);
    ASSERT_EQ(Read(), 0);
    std::string jpeg = kesto_test::ReadFile(base + ".Jpg");
    ASSERT_GT(jpeg.size(), 2u);
    // FF D8 is the marker that starts every JPEG.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

    // Base64 needs four characters for three bytes, so twice the size plus four is always enough.
    std::vector<char> expected(jpeg.size() * 2 + 4, 0);
    int expectedLength = 0;
    ASSERT_EQ(KESTO_FN(lib_, Kesto_PhotoToStrBase64)(expected.data(), &expectedLength, (base + ".Jpg").c_str()), 0);

    // The JPEG and its expected text are already in memory, so this read may replace the files on
    // disk.
    KESTO_FN(lib_, Kesto_SetPhotoType)(2);
    ASSERT_EQ(Read(), 0);
    std::string text = kesto_test::ReadFile(base + ".txt");
    // Rounds up to whole groups of three: 1000 bytes would give 1002 / 3 = 334 groups, or 1336
    // characters.
    EXPECT_EQ(text.size(), (jpeg.size() + 2) / 3 * 4);
    EXPECT_EQ(text, std::string(expected.data(), static_cast<std::size_t>(expectedLength)));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST_F(Reads, PhotoStepFailuresGiveOneAndAFilledRecordWithoutPhotoPath) {
    std::string base = UseScratchDirectory();
    auto setName = KESTO_FN(lib_, Kesto_SetPhotoNameEx);

    // A base path of 251 bytes: nothing written.
    std::string dirPart = dir_.path() + kesto_test::PathSeparator();
    // The name is padded by what the directory and separator leave over, so the length is 251
    // however long the scratch path is.
    setName(4, std::string(251 - dirPart.size(), 'n').c_str());
    EXPECT_EQ(Read(), 1);
    EXPECT_TRUE(AllZero(record_.PhotoFileName, sizeof record_.PhotoFileName));
    // The text fields are filled even though the photo step failed, so a result of 1 does not mean
    // an empty record.
    EXPECT_NE(record_.Name[0], 0);
    EXPECT_NE(record_.UserLifeEnd[0], 0);

    // 250 bytes are still accepted.
    setName(4, std::string(250 - dirPart.size() - 4, 'n').c_str());
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(std::strlen(record_.PhotoFileName), 250u);

    // A file that cannot be created: the custom name leads into a folder that does not exist.
    setName(4, (std::string("missing") + kesto_test::PathSeparator() + "x").c_str());
    EXPECT_EQ(Read(), 1);
    EXPECT_TRUE(AllZero(record_.PhotoFileName, sizeof record_.PhotoFileName));

    // The decoder rejecting the photo: the compressed file stays.
    KESTO_FN(lib_, Kesto_SetPhotoName)(0);
    // The decoder reports success as 1, so a forced 0 is a rejection.
    WltSim_ForceResult(1, 0);
    EXPECT_EQ(Read(), 1);
    EXPECT_EQ(ExistingFiles(base), std::vector<std::string>{".WLT"});
    EXPECT_TRUE(AllZero(record_.PhotoFileName, sizeof record_.PhotoFileName));
}

TEST_F(Reads, MissingBmpGivesTheConversionsResult) {
    std::string base = UseScratchDirectory();
    WltSim_ForceResult(1, 1);  // the decoder claims success but writes no BMP
    KESTO_FN(lib_, Kesto_SetPhotoType)(1);
    EXPECT_EQ(Read(), -9);
    // With type 1 the record already names the JPEG although the conversion failed, so a caller
    // must look at the result before opening the file.
    EXPECT_STREQ(record_.PhotoFileName, (base + ".Jpg").c_str());
    EXPECT_FALSE(FileExists(base + ".Jpg"));

    KESTO_FN(lib_, Kesto_SetPhotoType)(2);
    // The forced decoder result is still in effect, as nothing has reset the simulator since the
    // first read.
    EXPECT_EQ(Read(), -9);
    // Unlike type 1, type 2 leaves the name empty when the conversion fails.
    EXPECT_TRUE(AllZero(record_.PhotoFileName, sizeof record_.PhotoFileName));
    EXPECT_EQ(ExistingFiles(base), std::vector<std::string>{".WLT"});
}

TEST_F(Reads, ASecondReadReplacesTheFirstReadsFiles) {
    std::string base = UseScratchDirectory();
    ASSERT_EQ(Read(), 0);
    std::string bmp = kesto_test::ReadFile(base + ".Bmp");
    // The planted text is far shorter than either photo file, so a file that was kept or merely
    // appended to would fail the checks below.
    kesto_test::WriteFile(base + ".Bmp", "stale");
    kesto_test::WriteFile(base + ".WLT", "stale");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(kesto_test::ReadFile(base + ".Bmp"), bmp);
    EXPECT_EQ(FileSize(base + ".WLT"), 1024);
}

TEST_F(Reads, NullRecordPointerIsNotWrittenThrough) {
    UseScratchDirectory();
    // A missing record is no error: the read still runs and returns 0.
    EXPECT_EQ(KESTO_FN(lib_, Kesto_ReadMsg)(port_, 0, nullptr), 0);
    EXPECT_EQ(KESTO_FN(lib_, Kesto_ReadFPMsg)(port_, 0, nullptr, nullptr), 0);
}

TEST_F(Reads, FingerprintDataIsSavedBesideThePhoto) {
    char path[300] = {};
    EXPECT_EQ(ReadFP(path), 0);
    std::string base = kesto_test::FallbackFile("tmp");
    // The fingerprint file comes in addition to the photo files of the default type.
    EXPECT_EQ(ExistingFiles(base), (std::vector<std::string>{".WLT", ".Bmp", "_FP.WLT"}));
    EXPECT_EQ(FileSize(base + "_FP.WLT"), 1024);
    EXPECT_STREQ(path, (base + "_FP.WLT").c_str());

    // The read with fingerprint data asked the reader for it; a plain read afterwards does not.
    Sim_ClearLog();
    EXPECT_EQ(Read(), 0);
    bool plain = false;
    // rfind with position 0 tests for a prefix; the space after the name rules out calls whose
    // longer names begin the same way.
    for (const std::string& call : kesto_test::SimCalls()) plain |= call.rfind("SDT_ReadBaseMsg ", 0) == 0;
    EXPECT_TRUE(plain);
}

TEST_F(Reads, FingerprintCases) {
    std::string base = UseScratchDirectory();
    std::string fp = base + "_FP.WLT";
    char path[300];

    struct Case {
        const char* what;
        int photoType;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*arrange)();
        int result;
        bool saved;
    };
    // The result alone does not tell whether fingerprint data was saved: a rejected photo and
    // reader status 1 both give 1, but the file is written just for the first. A failed
    // conversion, -9, ends the read without it.
    const Case cases[] = {
        {"no photo wanted", 4, [] {}, 0, true},
        {"decoder rejects the photo", 0, [] { WltSim_ForceResult(1, 0); }, 1, true},
        {"conversion finds no BMP", 1, [] { WltSim_ForceResult(1, 1); }, -9, false},
        {"reader status 1", 0, [] { Sim_ForceStatus("SDT_ReadBaseFPMsg", -1, 1); }, 1, false},
        {"reader failure", 0, [] { Sim_ForceStatus("SDT_ReadBaseFPMsg", -1, 0x41); }, 0x41, false},
    };
    for (const Case& c : cases) {
        // A successful read first, so that the buffer holds fingerprint data from before.
        WltSim_Reset();
        // Drops the status forced by the previous row; the port is then opened again for the new
        // reads.
        Sim_Reset();
        ASSERT_EQ(KESTO_FN(lib_, Kesto_OpenPort)(port_), 0);
        KESTO_FN(lib_, Kesto_SetPhotoType)(0);
        ASSERT_EQ(ReadFP(path), 0);
        // Removes what the first read saved, so a fingerprint file found later must come from the
        // second.
        RemovePhotoFiles(base);

        KESTO_FN(lib_, Kesto_SetPhotoType)(c.photoType);
        c.arrange();
        // Cleared because the first read left a path here; an empty string afterwards means that
        // none was delivered.
        std::memset(path, 0, sizeof path);
        EXPECT_EQ(ReadFP(path), c.result) << c.what;
        EXPECT_EQ(FileExists(fp), c.saved) << c.what;
        EXPECT_STREQ(path, c.saved ? fp.c_str() : "") << c.what;
    }
}

TEST_F(Reads, FingerprintNeedsDataAndARoomyBasePath) {
    std::string base = UseScratchDirectory();
    char path[300];

    // A card without fingerprint data.
    kesto_test::LoadCard(dir_, {{"fingerprint", ""}});
    std::memset(path, 0, sizeof path);
    // Missing fingerprint data is not a failure; the caller notices it by the empty path.
    EXPECT_EQ(ReadFP(path), 0);
    EXPECT_FALSE(FileExists(base + "_FP.WLT"));
    EXPECT_TRUE(AllZero(path, sizeof path));

    // Fingerprint data whose first two bytes are zero counts as none.
    std::vector<unsigned char> fp(1024, 0x5A);
    // The other 1022 bytes stay 0x5A, so the test shows that the first two alone decide.
    fp[0] = fp[1] = 0;
    kesto_test::WriteFile(dir_.File("fp.bin"), std::string(fp.begin(), fp.end()));
    kesto_test::LoadCard(dir_, {{"fingerprint", "fp.bin"}});
    std::memset(path, 0, sizeof path);
    EXPECT_EQ(ReadFP(path), 0);
    EXPECT_FALSE(FileExists(base + "_FP.WLT"));
    EXPECT_TRUE(AllZero(path, sizeof path));

    // A base path over 250 bytes: no photo, no fingerprint file, the path buffer untouched.
    Sim_Reset();
    // The reset also takes away the fixture card loaded above, so the default card with
    // fingerprint data is read again.
    ASSERT_EQ(KESTO_FN(lib_, Kesto_OpenPort)(port_), 0);
    KESTO_FN(lib_, Kesto_SetPhotoNameEx)(4, std::string(260, 'n').c_str());
    // A non-zero fill, because with zeros a buffer that was cleared would look the same as one
    // left alone.
    std::memset(path, 0x33, sizeof path);
    EXPECT_EQ(ReadFP(path), 1);
    for (char ch : path) ASSERT_EQ(ch, 0x33);
    // No photo asked for: the fingerprint data alone cannot be saved, and that fails the read.
    KESTO_FN(lib_, Kesto_SetPhotoType)(4);
    EXPECT_EQ(ReadFP(path), 1);
    for (char ch : path) ASSERT_EQ(ch, 0x33);
}

}  // namespace
