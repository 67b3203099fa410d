// The photo base path: directory test and fallback, base names by PhotoNameType, the rule
// that keeps card text inside the photo directory, and the 250-byte limit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "photo/photo_base_path.h"
#include "photo_fixture.h"
#include "reader/allocation_points.h"

namespace kesto::test {
namespace {

// The same two characters, two bytes each in GBK and three in UTF-8. Card text is passed in as
// GBK; Native picks the spelling expected in the path.
const std::string kZhangSanGbk = "\xD5\xC5\xC8\xFD";
const std::string kZhangSanUtf8 = "\xE5\xBC\xA0\xE4\xB8\x89";
const char kId[] = "11010519491231002X";

class PhotoBasePath : public PhotoSettingsTest {
protected:
    // Builds into a zero-filled 255-byte buffer, as the reads do.
    std::string Build(const std::string& id, const std::string& name, int* result = nullptr) {
        // The zero fill makes a refused path, which writes nothing, come back as an empty string,
        // and lets the check below see a write to the last byte.
        char out[255] = {};
        int r = BuildPhotoBasePath(id.c_str(), name.c_str(), out);
        if (result != nullptr) *result = r;
        EXPECT_EQ(out[254], '\0');
        return out;
    }
    void UseScratchDirectory() { g_state.PhotoDirectory = Scratch(); }
};

TEST_F(PhotoBasePath, NothingSetGivesTheFallbackAndTmp) {
    std::filesystem::path before = std::filesystem::current_path();
    int result = -100;
    EXPECT_EQ(Build(kId, kZhangSanGbk, &result), Fallback() + Sep() + "tmp");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::filesystem::current_path(), before);  // a failed test leaves it alone
}

// Types 1, 2 and 3 use the name, the ID, or both joined by an underscore, with trailing white
// space cut first; blank parts still leave the underscore, as in "Li Si_". Type 4 takes the custom
// name untrimmed, even when it is empty. Values outside 1 to 4 give "tmp".
TEST_F(PhotoBasePath, BaseNameByPhotoNameType) {
    struct Case {
        int nameType;
        std::string custom, name, id, base;
    } cases[] = {
        {0, "", kZhangSanGbk, kId, "tmp"},
        {1, "", kZhangSanGbk + "  \t", kId, Native(kZhangSanGbk, kZhangSanUtf8)},
        {2, "", kZhangSanGbk, std::string(kId) + " ", kId},
        {3, "", kZhangSanGbk + " ", std::string(kId) + "\r\n", Native(kZhangSanGbk, kZhangSanUtf8) + "_" + kId},
        {4, "my photo  ", kZhangSanGbk, kId, "my photo  "},  // the custom name as stored
        {4, "", kZhangSanGbk, kId, ""},
        {1, "", "    ", kId, ""},
        {3, "", "Li Si", "   ", "Li Si_"},
        {3, "", "", "", "_"},
        {5, "x", kZhangSanGbk, kId, "tmp"},
        {-1, "x", kZhangSanGbk, kId, "tmp"},
    };
    UseScratchDirectory();
    for (const Case& c : cases) {
        g_state.PhotoNameType = c.nameType;
        g_state.CustomPhotoName = c.custom;
        EXPECT_EQ(Build(c.id, c.name), Scratch() + Sep() + c.base) << "PhotoNameType " << c.nameType;
    }
}

// The custom name is set by the host and not read from a card, so its separator and dots go into
// the path as given.
TEST_F(PhotoBasePath, CustomNameIsNotMadeSafe) {
    UseScratchDirectory();
    g_state.PhotoNameType = 4;
    g_state.CustomPhotoName = "sub" + Sep() + "..name";
    EXPECT_EQ(Build(kId, ""), Scratch() + Sep() + "sub" + Sep() + "..name");
}

// Unsuitable bytes are replaced one for one, so the length stays the same. In "../../evil" the two
// leading dots and both slashes change while the inner dots stay, giving "___.._evil". Reserved
// device names instead gain a leading underscore; they match in either case and also before a dot
// or space, but COM10 is not one of them.
TEST_F(PhotoBasePath, CardTextMadeSafe) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"..\\..\\evil", "___.._evil"},
        {"../../evil", "___.._evil"},
        {".", "_"},
        {"..", "__"},
        {".hidden", "_hidden"},
        {"a.b..", "a.b.."},
        {"C:evil", "C_evil"},
        {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"\x01x\x1Fy\x7F", "_x_y_"},
        {"\x95\x5C\x95\x7C", "\x95\x5C\x95\x7C"},  // trail bytes '\' and '|' stay: whole characters
        {kZhangSanGbk, kZhangSanGbk},
        {"ab\xD5", "ab_"},  // a lead byte with no trail byte
        {"\x80\xFF", "__"},
        {"CON", "_CON"},
        {"nul", "_nul"},
        {"Aux.x", "_Aux.x"},
        {"COM1", "_COM1"},
        {"lpt9 x", "_lpt9 x"},
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {"Li Si", "Li Si"},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeFileNamePart(c.in), c.out) << c.in;
}

// The names must stay distinct after cleaning, because the count at the end expects one file for
// each of them.
TEST_F(PhotoBasePath, CardNamesStayInsideThePhotoDirectory) {
    std::filesystem::create_directories(scratch_ / "photos");
    g_state.PhotoDirectory = (scratch_ / "photos").string();
    g_state.PhotoNameType = 3;
    const char* names[] = {"..\\..\\evil", "../../evil2", "..", "a:b", "x*?\"<>|", "\x01\t", "NUL"};
    for (const char* name : names) {
        std::string path = Build("..\\..", name);
        ASSERT_EQ(path.compare(0, g_state.PhotoDirectory.size() + 1, g_state.PhotoDirectory + Sep()), 0);
        // The search starts just past the joining separator, so a hit would mean that card text
        // had brought in a separator of its own.
        EXPECT_EQ(path.find_first_of("/\\", g_state.PhotoDirectory.size() + 1), std::string::npos) << path;
        std::FILE* file = platform::CreateOutputFile(path + ".WLT", true);
        ASSERT_NE(file, nullptr) << path;
        std::fclose(file);
    }
    std::size_t inside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_ / "photos")) {
        (void)entry;
        ++inside;
    }
    // A lower count means that a file landed elsewhere or that two names fell together.
    EXPECT_EQ(inside, sizeof names / sizeof names[0]);
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "evil.WLT"));
}

// The directory is not normalised: one that already ends in a separator gets a second.
TEST_F(PhotoBasePath, SeparatorAlwaysInserted) {
    g_state.PhotoDirectory = Scratch() + Sep();
    EXPECT_EQ(Build(kId, ""), Scratch() + Sep() + Sep() + "tmp");
}

// A relative directory is looked up from the current one, so the scratch directory must be current
// first. Building then moves the process into "rel", which is why the test builds only once.
TEST_F(PhotoBasePath, RelativeDirectoryStaysRelativeAndBecomesCurrent) {
    std::filesystem::current_path(scratch_);
    std::filesystem::create_directories(scratch_ / "rel");
    g_state.PhotoDirectory = "rel";
    EXPECT_EQ(Build(kId, ""), "rel" + Sep() + "tmp");
    EXPECT_TRUE(IsCurrent((scratch_ / "rel").string()));
}

TEST_F(PhotoBasePath, At250BytesAcceptedAt251Refused) {
    UseScratchDirectory();
    g_state.PhotoNameType = 4;
    // Bytes left for the base name after the directory and one separator: a scratch path of 60
    // bytes leaves 250 - 60 - 1 = 189.
    std::size_t room = kMaxPhotoBasePathBytes - Scratch().size() - 1;
    g_state.CustomPhotoName = std::string(room, 'n');
    int result = -100;
    std::string path = Build(kId, "", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(path.size(), 250u);

    // One byte more makes 251. The refusal is tested on a separate buffer to show that no part of
    // the path was written.
    g_state.CustomPhotoName = std::string(room + 1, 'n');
    char out[255] = {};
    EXPECT_EQ(BuildPhotoBasePath(kId, "", out), -8);
    for (char c : out) ASSERT_EQ(c, '\0');
}

TEST_F(PhotoBasePath, LimitCountsTheBytesOfThePathAsWritten) {
    // GBK double-byte characters count two bytes; on POSIX the path is UTF-8, three bytes each.
    UseScratchDirectory();
    g_state.PhotoNameType = 1;
    std::size_t room = kMaxPhotoBasePathBytes - Scratch().size() - 1;
    // Fills the room exactly in GBK: a room of 189 takes one 'a' and 94 double-byte characters. In
    // UTF-8 the same name needs 1 + 94 * 3 = 283 bytes and goes past the limit.
    std::string name(room % 2, 'a');
    while (name.size() < room) name += "\xD5\xC5";
    int result = -100;
    std::string path = Build(kId, name, &result);
#ifdef _WIN32
    EXPECT_EQ(result, 0);
    EXPECT_EQ(path.size(), 250u);
#else
    EXPECT_EQ(result, -8);
    EXPECT_EQ(path, "");
#endif
}

TEST_F(PhotoBasePath, DirectoryRemovedAndMadeAgain) {
    std::filesystem::path photos = scratch_ / "photos";
    std::filesystem::create_directories(photos);
    g_state.PhotoDirectory = photos.string();
    EXPECT_EQ(Build(kId, ""), photos.string() + Sep() + "tmp");
    EXPECT_TRUE(IsCurrent(photos.string()));

    std::filesystem::current_path(savedDirectory_);  // Windows will not remove the current directory
    std::filesystem::remove(photos);
    // The fallback serves this one path only: the setting keeps the missing directory's name and
    // the current directory does not move.
    EXPECT_EQ(Build(kId, ""), Fallback() + Sep() + "tmp");
    EXPECT_EQ(g_state.PhotoDirectory, photos.string());
    EXPECT_TRUE(IsCurrent(savedDirectory_.string()));

    // Because the setting was kept, the directory is used again as soon as it exists, without
    // another setter call.
    std::filesystem::create_directories(photos);
    EXPECT_EQ(Build(kId, ""), photos.string() + Sep() + "tmp");
    EXPECT_TRUE(IsCurrent(photos.string()));
}

TEST_F(PhotoBasePath, OutOfMemoryLeavesOutUntouched) {
    UseScratchDirectory();
    // Running out of memory leaves as an exception and not as a result code, and the buffer must
    // hold no half-built path when it does.
    kesto::testing::FailAllocationAt(AllocationPoint::PhotoBasePath);
    char out[255] = {};
    EXPECT_THROW(BuildPhotoBasePath(kId, "", out), std::bad_alloc);
    for (char c : out) ASSERT_EQ(c, '\0');
    EXPECT_EQ(BuildPhotoBasePath(kId, "", out), 0);  // one failure only
}

}  // namespace
}  // namespace kesto::test
