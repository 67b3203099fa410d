// The four photo setters, called as a host calls them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KestoIDCardAPI.h"
#include "photo/photo_base_path.h"
#include "photo_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kesto::test {
namespace {

using PhotoSetters = PhotoSettingsTest;

// Needs no card text while PhotoNameType is 0, as the base name is then "tmp". The result check
// fails the calling test if the path is refused.
std::string BasePath() {
    char out[255] = {};
    EXPECT_EQ(BuildPhotoBasePath("", "", out), 0);
    return out;
}

// The setters return 0 even for values without a meaning; a name type outside 1 to 4 turns into
// "tmp" only when a path is built.
TEST_F(PhotoSetters, StoreEveryValueUnchecked) {
    for (int value : {0, 1, 4, 7, -1, INT_MAX, INT_MIN}) {
        EXPECT_EQ(Kesto_SetPhotoType(value), 0);
        EXPECT_EQ(g_state.PhotoType, value);
        EXPECT_EQ(Kesto_SetPhotoName(value), 0);
        EXPECT_EQ(g_state.PhotoNameType, value);
        EXPECT_EQ(Kesto_SetPhotoNameEx(value, "custom"), 0);
        EXPECT_EQ(g_state.PhotoNameType, value);
    }
}

// Only a call with type 4 replaces the custom name. Choosing another type keeps it, so
// Kesto_SetPhotoName(4) brings "first  " back into use, trailing spaces included.
TEST_F(PhotoSetters, CustomNameStoredWithNameTypeFourOnly) {
    EXPECT_EQ(Kesto_SetPhotoNameEx(4, "first  "), 0);
    EXPECT_EQ(g_state.CustomPhotoName, "first  ");
    EXPECT_EQ(Kesto_SetPhotoNameEx(1, "second"), 0);
    EXPECT_EQ(Kesto_SetPhotoNameEx(3, nullptr), 0);  // not read
    EXPECT_EQ(g_state.CustomPhotoName, "first  ");
    EXPECT_EQ(Kesto_SetPhotoName(4), 0);
    EXPECT_EQ(g_state.PhotoNameType, 4);
    EXPECT_EQ(g_state.CustomPhotoName, "first  ");
    // The setter has no length limit; the 250 bytes are checked when the path is built.
    std::string longName(5000, 'x');
    EXPECT_EQ(Kesto_SetPhotoNameEx(4, longName.c_str()), 0);
    EXPECT_EQ(g_state.CustomPhotoName, longName);
    // With type 4 a null name is read as an empty one and clears what was stored.
    EXPECT_EQ(Kesto_SetPhotoNameEx(4, nullptr), 0);
    EXPECT_EQ(g_state.CustomPhotoName, "");
}

// The directory is set to something else first, so the check proves that mode 0 overwrites it and
// does not read its text argument.
TEST_F(PhotoSetters, ModeZeroChoosesTheFallback) {
    g_state.PhotoDirectory = Scratch();
    EXPECT_EQ(Kesto_SetPhotoPath(0, "ignored"), 0);
    EXPECT_EQ(g_state.PhotoDirectory, Fallback());
    EXPECT_EQ(BasePath(), Fallback() + Sep() + "tmp");
}

TEST_F(PhotoSetters, ModeOneChoosesTheExecutablesDirectory) {
    EXPECT_EQ(Kesto_SetPhotoPath(1, nullptr), 0);
    const std::string& dir = g_state.PhotoDirectory;
    ASSERT_FALSE(dir.empty());
    // The stored directory has no trailing separator, because BuildPhotoBasePath inserts one
    // whatever the directory ends in.
    EXPECT_NE(dir.back(), platform::PathSeparator());
#ifdef _WIN32
    const char* executable = "kesto_unit_tests.exe";
#else
    const char* executable = "kesto_unit_tests";
#endif
    // Finding the test program itself in the directory proves the choice, so the program must be
    // built under the name given above.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / executable)) << dir;
    EXPECT_EQ(BasePath(), dir + Sep() + "tmp");
}

// Mode 2 enters the directory as its test. On success the directory is stored and becomes current;
// on failure the setter returns -1, stores the fallback in place of the earlier choice and leaves
// the current directory alone.
TEST_F(PhotoSetters, ModeTwoTestsTheDirectoryAtOnce) {
    std::string missing = (scratch_ / "missing").string();
    std::filesystem::path before = std::filesystem::current_path();
    EXPECT_EQ(Kesto_SetPhotoPath(2, missing.c_str()), -1);
    EXPECT_EQ(g_state.PhotoDirectory, Fallback());
    EXPECT_EQ(std::filesystem::current_path(), before);

    EXPECT_EQ(Kesto_SetPhotoPath(2, Scratch().c_str()), 0);
    EXPECT_EQ(g_state.PhotoDirectory, Scratch());
    EXPECT_TRUE(IsCurrent(Scratch()));

    // The empty path follows a good one, so this also shows that a failed call does not keep the
    // previous directory.
    EXPECT_EQ(Kesto_SetPhotoPath(2, ""), -1);
    EXPECT_EQ(g_state.PhotoDirectory, Fallback());
    EXPECT_EQ(Kesto_SetPhotoPath(2, nullptr), -1);
    EXPECT_EQ(g_state.PhotoDirectory, Fallback());
}

// An unknown mode still returns 0, so a host cannot tell from the result that nothing was stored.
TEST_F(PhotoSetters, OtherModesChangeNothing) {
    g_state.PhotoDirectory = Scratch();
    for (int mode : {3, -1, 1000}) {
        EXPECT_EQ(Kesto_SetPhotoPath(mode, "elsewhere"), 0);
        EXPECT_EQ(g_state.PhotoDirectory, Scratch());
    }
}

// The platform's own spelling of the fallback and of the fixed Base64 photo file.
TEST(PhotoPlatform, FallbackSeparatorAndFixedFile) {
#ifdef _WIN32
    EXPECT_STREQ(platform::FallbackDirectory(), "C:");
    EXPECT_EQ(platform::PathSeparator(), '\\');
    EXPECT_STREQ(platform::FixedBase64PhotoFile(), "C:\\temp.jpg");
#else
    // A folder of the user's own, which no other user can read or write into.
    const std::string fallback = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/KestoIDCardAPI";
    // Holds only when XDG_RUNTIME_DIR is set to an absolute path for the test run.
    EXPECT_EQ(platform::FallbackDirectory(), fallback);
    EXPECT_EQ(platform::PathSeparator(), '/');
    // Not in that folder: its path would not fit the 16 bytes callers give.
    EXPECT_STREQ(platform::FixedBase64PhotoFile(), "/tmp/temp.jpg");
    struct stat st;
    // lstat does not follow links, so a symbolic link to a directory would fail the check below.
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
    // An empty path is refused on both platforms and does not stand for the current directory.
    EXPECT_FALSE(platform::ChangeDirectory(""));
}

}  // namespace
}  // namespace kesto::test
