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

// Reports on the name itself, not on what a link points to. The mask keeps the set-ID and sticky
// bits as well, so a stray one makes a comparison fail.
mode_t ModeOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The first absolute path wins, in the order runtime, cache, home; unset, empty and relative
// values are passed over. The home directory has ".cache" put after it. With nothing usable the
// result is an empty string.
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
    // The umask may take bits from the mode given to mkdir, so chmod sets the exact 0755 that is
    // compared later.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    // The link leads to a directory that was just accepted, so its refusal is due to the link
    // alone.
    ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
    kesto_test::WriteFile(file, "x");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    // Only root can give a directory away, and chown may fail even then; the foreign case is
    // checked only when the owner really changed.
    bool foreignOwned = geteuid() == 0 && chown(foreign.c_str(), 65534, 65534) == 0;
    for (const std::string& refused : {open, link, file})
        EXPECT_FALSE(kesto::platform::MakePrivateDirectory(refused)) << refused;
    EXPECT_EQ(ModeOf(open), 0755u);  // refused, not changed
    if (foreignOwned) {
        EXPECT_FALSE(kesto::platform::MakePrivateDirectory(foreign));
    }
}

// A replaced file passes its mode on only when it is this user's own with no other name; a
// file of another user's (as in a folder all may write) never widens what the new one allows.
TEST(PrivateDirectory, NewFilesAreOwnerOnlyOrSharedAndOnlyOwnReplacedFilesKeepTheirMode) {
    using kesto::platform::FileAccess;
    // What stands at the target name before the write. OwnLinkedElsewhere is a file with a second
    // hard link, LinkToOwn a symbolic link to a file of this user's.
    enum class At { Nothing, Own, OwnLinkedElsewhere, Foreign, LinkToOwn };
    struct Case {
        const char* what;
        bool moved;  // MoveIntoPlace of a 0644 file, else ReplaceFileContents
        // Decides the mode when none is passed on: for a free name Caller gives 0644 and the other
        // two 0600. Fixed stays at 0600 even over an own file of 0644. Over a foreign or linked
        // file the result is 0600 whatever the access.
        FileAccess access;
        At at;
        mode_t plantedMode, expected;
    } cases[] = {
        {"free name", false, FileAccess::Caller, At::Nothing, 0, 0644},
        {"free name", false, FileAccess::OwnerOnly, At::Nothing, 0, 0600},
        {"free name", false, FileAccess::Fixed, At::Nothing, 0, 0600},
        {"own file", false, FileAccess::Caller, At::Own, 0640, 0640},
        {"own file", false, FileAccess::OwnerOnly, At::Own, 0644, 0644},
        {"own file", false, FileAccess::Fixed, At::Own, 0644, 0600},
        {"own file with a second name", false, FileAccess::OwnerOnly, At::OwnLinkedElsewhere, 0644, 0600},
        {"another user's file", false, FileAccess::Caller, At::Foreign, 0666, 0600},
        {"another user's file", false, FileAccess::OwnerOnly, At::Foreign, 0666, 0600},
        {"link to an own file", false, FileAccess::Caller, At::LinkToOwn, 0644, 0600},
        {"free name", true, FileAccess::OwnerOnly, At::Nothing, 0, 0600},
        {"free name", true, FileAccess::Caller, At::Nothing, 0, 0644},
        {"own file", true, FileAccess::OwnerOnly, At::Own, 0640, 0640},
        {"another user's file", true, FileAccess::OwnerOnly, At::Foreign, 0666, 0600},
        {"another user's file", true, FileAccess::Caller, At::Foreign, 0666, 0600},
    };
    const bool root = geteuid() == 0;  // only root can make a file of another user's
    // New files lose the umask's bits, so a known mask keeps the expected modes independent of the
    // environment: 0666 without 022 is 0644. The mask belongs to the whole process, so the old one
    // is kept and put back after the loop.
    const mode_t mask = umask(022);
    int n = 0;
    for (const Case& c : cases) {
        if (c.at == At::Foreign && !root) continue;
        std::string trace = std::string(c.what) + (c.moved ? ", moved" : ", replaced") + ", access " +
                            std::to_string(static_cast<int>(c.access));
        // A new directory for each case, so that no file from the last one counts as the replaced
        // file.
        ScratchDirectory dir("file-modes");
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // a folder others may write
        const std::string name = dir.File("photo"), elsewhere = dir.File("elsewhere"), from = dir.File("made");
        if (c.at == At::LinkToOwn) {
            kesto_test::WriteFile(elsewhere, "own");
            ASSERT_EQ(chmod(elsewhere.c_str(), c.plantedMode), 0);
            ASSERT_EQ(symlink(elsewhere.c_str(), name.c_str()), 0);
        } else if (c.at != At::Nothing) {
            kesto_test::WriteFile(name, "old");
            ASSERT_EQ(chmod(name.c_str(), c.plantedMode), 0);
            if (c.at == At::Foreign) {
                ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
            }
            if (c.at == At::OwnLinkedElsewhere) {
                ASSERT_EQ(link(name.c_str(), elsewhere.c_str()), 0);
            }
        }
        if (c.moved) {
            kesto_test::WriteFile(from, "new");
            // The source starts at 0644 so that an OwnerOnly move ending at 0600 shows that the
            // source's own mode does not decide the result.
            ASSERT_EQ(chmod(from.c_str(), 0644), 0);
            EXPECT_TRUE(kesto::platform::MoveIntoPlace(from, name, c.access)) << trace;
        } else {
            EXPECT_TRUE(kesto::platform::ReplaceFileContents(name, "new", 3, c.access)) << trace;
        }
        // ModeOf does not follow links, so in the link case the 0600 belongs to a new file that
        // took the link's place and not to the link's target.
        EXPECT_EQ(ModeOf(name), c.expected) << trace;
        EXPECT_EQ(kesto_test::ReadFile(name), "new") << trace;
        struct stat st = {};
        EXPECT_EQ(lstat(name.c_str(), &st), 0);
        // Writing into another user's file would leave it with its old owner; this user as owner
        // shows that the file itself was replaced.
        EXPECT_EQ(st.st_uid, geteuid()) << trace;
        ++n;
    }
    umask(mask);
    // The cases that could run have been checked by now; marking the test as skipped makes the
    // partial run visible.
    if (!root) GTEST_SKIP() << "ran " << n << " cases; those with another user's file need root (chown)";
}

// A plain open of a FIFO for reading waits for a writer, so a wrong open would hang here and not
// merely fail.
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
    // Neither open may have reached through the link and emptied the file behind it.
    EXPECT_EQ(kesto_test::ReadFile(target), "x");
}

}  // namespace

#endif
