// The POSIX layer's own file rules: which folder stands in for "C:", when it is refused, and
// the modes of the files it writes. Windows has no such folder and no file modes.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/posix/private_directory_posix.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using kesto_test::ScratchDirectory;

mode_t ModeOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PrivateDirectory, ChosenFromTheEnvironment) {
    struct Case {
        const char *runtime, *cache, *home, *chosen;
    } cases[] = {
        {"/run/user/7", "/c", "/h", "/run/user/7/KestoIDCardAPI"},
        {nullptr, "/c", "/h", "/c/KestoIDCardAPI"},
        {"", nullptr, "/h", "/h/.cache/KestoIDCardAPI"},
        {"relative", "also", "/h", "/h/.cache/KestoIDCardAPI"},
        {nullptr, nullptr, "h", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kesto::platform::ChoosePrivateDirectory(c.runtime, c.cache, c.home), c.chosen)
            << (c.runtime ? c.runtime : "(unset)");
}

TEST(PrivateDirectory, MadeOwnerOnlyAndRefusedWhenOthersCouldReachIt) {
    ScratchDirectory dir("private-dir");
    const std::string made = dir.File("cache") + "/KestoIDCardAPI";  // its parent is missing too
    ASSERT_TRUE(kesto::platform::MakePrivateDirectory(made));
    EXPECT_EQ(ModeOf(made), 0700u);
    EXPECT_TRUE(kesto::platform::MakePrivateDirectory(made));  // found again as it is

    const std::string open = dir.File("open"), link = dir.File("link"), file = dir.File("file"),
                      foreign = dir.File("foreign");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
    kesto_test::WriteFile(file, "x");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    bool foreignOwned = geteuid() == 0 && chown(foreign.c_str(), 65534, 65534) == 0;
    for (const std::string& refused : {open, link, file})
        EXPECT_FALSE(kesto::platform::MakePrivateDirectory(refused)) << refused;
    EXPECT_EQ(ModeOf(open), 0755u);  // refused, not changed
    if (foreignOwned) {
        EXPECT_FALSE(kesto::platform::MakePrivateDirectory(foreign));
    }
}

TEST(PrivateDirectory, NewFilesAreOwnerOnlyOrSharedAndReplacedFilesKeepTheirMode) {
    ScratchDirectory dir("file-modes");
    const mode_t mask = umask(022);
    const std::string shared = dir.File("shared"), owner = dir.File("owner"), kept = dir.File("kept");
    EXPECT_TRUE(kesto::platform::ReplaceFileContents(shared, "a", 1));
    EXPECT_TRUE(kesto::platform::ReplaceFileContents(owner, "a", 1, true));
    kesto_test::WriteFile(kept, "old");
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    EXPECT_TRUE(kesto::platform::ReplaceFileContents(kept, "new", 3, true));
    umask(mask);
    EXPECT_EQ(ModeOf(shared), 0644u);
    EXPECT_EQ(ModeOf(owner), 0600u);
    EXPECT_EQ(ModeOf(kept), 0640u);
    EXPECT_EQ(kesto_test::ReadFile(kept), "new");
}

TEST(PrivateDirectory, NothingButARegularFileIsOpened) {
    ScratchDirectory dir("not-regular");
    const std::string fifo = dir.File("fifo"), link = dir.File("link"), target = dir.File("target");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    kesto_test::WriteFile(target, "x");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& path : {fifo, link, dir.path()}) {
        EXPECT_EQ(kesto::platform::OpenInputFileExclusive(path), nullptr) << path;  // returns, no wait
        EXPECT_EQ(kesto::platform::CreateOutputFile(path, true), nullptr) << path;
    }
    EXPECT_EQ(kesto_test::ReadFile(target), "x");
}

}  // namespace

#endif
