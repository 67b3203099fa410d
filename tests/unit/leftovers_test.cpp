// What a killed process leaves of its writes (a read's decoder files, the temporary file of a
// write, an earlier version's work folder) goes at the first call of a process that writes
// beside it: a read (its photo folder), the Base64 write (the fixed file's folder), a
// conversion (its destination's folder). Only entries of the library's own names, of
// processes that no longer run, of this user's, never through a link, and only in a folder
// where no one else can rename entries; inside a work folder only the names a read made there.
// Names taken in advance make no call fail.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "KestoIDCardAPI.h"
#include "platform/platform.h"
#include "sim_control.h"
#include "support/child_process.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

unsigned long ThisProcess() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// The library's own name for a temporary file (".tmp", ".WLT", ".Bmp") or an earlier version's
// work folder (".d") of process pid, n its random part (an earlier version's counter).
std::string OwnName(unsigned long pid, unsigned long long n, const char* suffix) {
    char name[64];
#ifdef _WIN32
    std::snprintf(name, sizeof name, "~kesto%lx-%llx%s", pid, n, suffix);
#else
    std::snprintf(name, sizeof name, ".kesto-%lu-%llx%s", pid, n, suffix);
#endif
    return name;
}

// name in folder, which may end in a separator (a drive's root).
std::string Join(const std::string& folder, const std::string& name) {
    char last = folder.empty() ? '\0' : folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + kesto_test::PathSeparator() + name;
}

// The folder the fixed photo file lies in.
std::string FixedFileFolder() {
    std::string fixed = kesto::platform::FixedBase64PhotoFile();
    return fixed.substr(0, fixed.find_last_of("\\/") + 1);
}

// The id of a process that ran and has ended.
unsigned long EndedProcess() {
    kesto_test::ChildProcess child("NoTestHasThisName", kesto_test::Variables{});
    unsigned long id = child.Id();
    child.Wait();
    return id;
}

// A process that runs until its stop file appears (at most two minutes).
constexpr char kSleeper[] = "KESTO_TEST_SLEEPER_STOP_FILE";

TEST(LeftoversChild, SleepsUntilStopped) {
    const char* stop = std::getenv(kSleeper);
    if (stop == nullptr) GTEST_SKIP() << "a process that runs while a test plants its files; runs only when started";
    for (int i = 0; i < 1200 && !kesto_test::FileExists(stop); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

enum class Fate { Removed, Kept };

struct Planted {
    std::string name;
    bool folder;
    Fate fate;
    std::string why;
    bool link = false;
    bool letter = false;  // a folder that also holds a file no read makes, which stays
};

constexpr char kLetter[] = "letter.txt";

class Leftovers : public ::testing::Test {
protected:
    void SetUp() override {
        savedDirectory_ = fs::current_path();  // a read makes the photo folder current
        kesto::platform::testing::ForgetLookedFolders();  // each test's calls are a new process's first
        Sim_Reset();
        WltSim_Reset();
        fs::create_directories(photos_);
        fs::create_directories(victims_);
    }
    void TearDown() override {
        Kesto_SetPhotoType(0);
        Kesto_SetPhotoPath(0, nullptr);
        Sim_Reset();
        WltSim_Reset();
        fs::current_path(savedDirectory_);
    }

    // Plants, in folder, a table of entries: what the call that writes there must remove and
    // what it must leave. Rows this system cannot make are left out.
    std::vector<Planted> Plant(const std::string& folder, unsigned long ended, unsigned long running) {
        const char sep = kesto_test::PathSeparator();
        auto at = [&](const std::string& name) { return Join(folder, name); };
        std::vector<Planted> rows = {
            {OwnName(ended, 0, ".tmp"), false, Fate::Removed, "an ended process's temporary file"},
            {OwnName(ended, 0x9e3779b97f4a7c15ull, ".tmp"), false, Fate::Removed, "an ended process's temporary file, random name"},
            {OwnName(ended, 0x243f6a8885a308d3ull, ".WLT"), false, Fate::Removed, "an ended process's decoder input"},
            {OwnName(ended, 0x243f6a8885a308d3ull, ".Bmp"), false, Fate::Removed, "an ended process's decoder output"},
            {OwnName(ended, 1, ".d"), true, Fate::Removed, "an ended process's work folder"},
            {OwnName(ended, 8, ".d"), true, Fate::Kept, "an ended process's work folder holding a file no read makes", false, true},
            {OwnName(running, 0, ".tmp"), false, Fate::Kept, "a running process's temporary file"},
            {OwnName(running, 1, ".d"), true, Fate::Kept, "a running process's work folder"},
            {OwnName(ThisProcess(), 900, ".tmp"), false, Fate::Kept, "this process's own temporary file"},
            {OwnName(ended, 2, ".tmp.bak"), false, Fate::Kept, "a name that only begins like ours"},
            {OwnName(ended, 3, ".tmp").substr(1), false, Fate::Kept, "a name that only ends like ours"},
        };
        for (const Planted& row : rows) {
            std::string path = at(row.name);
            if (row.folder) {
                fs::create_directories(path);
                kesto_test::WriteFile(path + sep + "p.WLT", "compressed photo");
                kesto_test::WriteFile(path + sep + "p.Bmp", "photo");
                if (row.letter) kesto_test::WriteFile(path + sep + kLetter, "victim");
            } else {
                kesto_test::WriteFile(path, "left");
            }
        }
        // Links named as ours: neither they nor what they lead to are touched.
        kesto_test::WriteFile(victims_ + sep + "file", "victim");
        kesto_test::WriteFile(victims_ + sep + "inside", "victim");
        const struct {
            std::string target, name, why;
        } links[] = {{victims_ + sep + "file", OwnName(ended, 5, ".tmp"), "a link to a file, named as ours"},
                     {victims_, OwnName(ended, 6, ".d"), "a link to a folder, named as ours"}};
        for (const auto& l : links) {
            std::string why;
            if (!kesto_test::MakeSymbolicLink(l.target, at(l.name), &why)) {
                skipped_.push_back(l.why + ": " + why);
                continue;
            }
#ifdef _WIN32
            // Wine shows a Unix link to a file as that file, and deletes what it leads to: no
            // Windows program could tell it from one.
            if ((GetFileAttributesA(at(l.name).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                skipped_.push_back(l.why + ": this system shows the link as what it leads to");
                kesto_test::RemoveSymbolicLink(at(l.name));
                continue;
            }
#endif
            rows.push_back({l.name, false, Fate::Kept, l.why, true});
        }
#ifndef _WIN32
        if (geteuid() == 0) {
            std::string foreign = at(OwnName(ended, 7, ".tmp"));
            kesto_test::WriteFile(foreign, "theirs");
            if (chown(foreign.c_str(), 65534, 65534) == 0) rows.push_back({OwnName(ended, 7, ".tmp"), false, Fate::Kept, "another user's file"});
        } else {
            skipped_.push_back("another user's file: making one (chown) needs root");
        }
#endif
        return rows;
    }

    void ExpectFates(const std::string& folder, const std::vector<Planted>& rows, const std::string& trace) {
        for (const Planted& row : rows) {
            bool there = fs::exists(fs::symlink_status(Join(folder, row.name)));
            EXPECT_EQ(there, row.fate == Fate::Kept) << trace << ": " << row.why << " (" << row.name << ")";
            if (row.letter) {
                EXPECT_EQ(kesto_test::ReadFile(Join(folder, row.name) + kesto_test::PathSeparator() + kLetter), "victim")
                    << trace << ": " << row.why;
            }
        }
        EXPECT_EQ(kesto_test::ReadFile(victims_ + kesto_test::PathSeparator() + "file"), "victim") << trace;
        EXPECT_EQ(kesto_test::ReadFile(victims_ + kesto_test::PathSeparator() + "inside"), "victim") << trace;
    }

    void Clear(const std::string& folder, const std::vector<Planted>& rows) {
        for (const Planted& row : rows) {
            std::error_code ignored;
            std::string path = Join(folder, row.name);
            if (row.link) kesto_test::RemoveSymbolicLink(path);
            else if (!row.folder) fs::remove(path, ignored);
            else fs::remove_all(path, ignored);
        }
    }

    fs::path savedDirectory_;
    kesto_test::ScratchDirectory dir_{"leftovers"};
    std::string photos_ = dir_.File("photos");
    std::string victims_ = dir_.File("victims");
    std::vector<std::string> skipped_;
};

TEST_F(Leftovers, TheNextCallThatWritesBesideThemRemovesThoseOfEndedProcesses) {
    const unsigned long ended = EndedProcess();
    const std::string stop = dir_.File("stop");
    kesto_test::ChildProcess running("LeftoversChild.SleepsUntilStopped", kesto_test::Variables{{kSleeper, stop}});
    ASSERT_TRUE(running.Started());
    const std::string fixedFolder = FixedFileFolder();
    const std::string converted = dir_.File("converted");
    fs::create_directories(converted);

    struct Case {
        const char* what;
        std::string folder;
    } cases[] = {{"a read", photos_}, {"the Base64 write", fixedFolder}, {"a conversion", converted}};
    for (const Case& c : cases) {
        std::vector<Planted> rows = Plant(c.folder, ended, running.Id());
        if (c.folder == photos_) {
            ASSERT_EQ(Kesto_SetPhotoPath(2, photos_.c_str()), 0);
            Kesto_SetPhotoType(2);
            int port = Kesto_FindReader();
            ASSERT_EQ(Kesto_OpenPort(port), 0);
            IdentityRecord record;
            EXPECT_EQ(Kesto_ReadMsg(port, 0, &record), 0);
            Kesto_ClosePort(port);
        } else if (c.folder == fixedFolder) {
            char path[16] = {};
            EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path), 0);
        } else {
            ASSERT_EQ(Kesto_SetPhotoPath(2, photos_.c_str()), 0);
            Kesto_SetPhotoType(0);
            int port = Kesto_FindReader();
            ASSERT_EQ(Kesto_OpenPort(port), 0);
            IdentityRecord record;
            ASSERT_EQ(Kesto_ReadMsg(port, 0, &record), 0);
            Kesto_ClosePort(port);
            std::string out = converted + kesto_test::PathSeparator() + "out.jpg";
            EXPECT_EQ(Kesto_BmpToJpeg(record.PhotoFileName, out.c_str()), 0);
            EXPECT_GT(kesto_test::FileSize(out), 0);
        }
        ExpectFates(c.folder, rows, c.what);
        Clear(c.folder, rows);
    }
    kesto_test::WriteFile(stop, "");
    running.Wait();
    for (const std::string& reason : skipped_) std::printf("not planted: %s\n", reason.c_str());
}

// A real kill part-way: a process that reads (or writes the fixed file) again and again is
// killed while its work is in the folder; the next call there leaves nothing of it.
constexpr char kRepeater[] = "KESTO_TEST_REPEATER";

TEST(LeftoversChild, RepeatsUntilKilled) {
    const char* what = std::getenv(kRepeater);
    if (what == nullptr) GTEST_SKIP() << "a process that a test kills part-way; runs only when started";
    const std::string text(4 << 20, 'A');  // 3 MiB of photo: a write that takes a while
    const std::string folder = std::getenv("KESTO_TEST_REPEATER_FOLDER");
    ASSERT_EQ(Kesto_SetPhotoPath(2, folder.c_str()), 0);
    Kesto_SetPhotoType(2);
    int port = Kesto_FindReader();
    ASSERT_EQ(Kesto_OpenPort(port), 0);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2); std::chrono::steady_clock::now() < end;) {
        IdentityRecord record;
        char path[16] = {};
        if (std::strcmp(what, "read") == 0) Kesto_ReadMsg(port, 0, &record);
        else Kesto_StrBase64ToPhoto(text.data(), static_cast<int>(text.size()), path);
    }
}

TEST_F(Leftovers, OfAProcessKilledPartWayGoAtTheNextCall) {
    const std::string fixedFolder = FixedFileFolder();
    struct Case {
        const char* what;
        std::string folder;
    } cases[] = {{"read", photos_}, {"write", fixedFolder}};
    for (const Case& c : cases) {
        auto Entries = [&](unsigned long pid) {
            std::vector<std::string> found;
            const std::string prefix = OwnName(pid, 0, "").substr(0, OwnName(pid, 0, "").size() - 1);  // up to the counter
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(c.folder, ignored))
                if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
            return found;
        };
        unsigned long killed = 0;
        std::vector<std::string> left;
        for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
            kesto_test::ChildProcess child("LeftoversChild.RepeatsUntilKilled",
                                           kesto_test::Variables{{kRepeater, c.what}, {"KESTO_TEST_REPEATER_FOLDER", photos_}});
            ASSERT_TRUE(child.Started());
            killed = child.Id();
            // Killed as soon as its work is seen in the folder.
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 Entries(killed).empty() && child.Running() && std::chrono::steady_clock::now() < end;)
                std::this_thread::yield();
            child.Kill();
            child.Wait();
            left = Entries(killed);
        }
        if (left.empty()) {
            std::printf("no kill of the %s landed part-way in 20 attempts\n", c.what);
            continue;
        }
        if (c.folder == photos_) {
            ASSERT_EQ(Kesto_SetPhotoPath(2, photos_.c_str()), 0);
            int port = Kesto_FindReader();
            ASSERT_EQ(Kesto_OpenPort(port), 0);
            IdentityRecord record;
            EXPECT_EQ(Kesto_ReadMsg(port, 0, &record), 0);
            Kesto_ClosePort(port);
        } else {
            char path[16] = {};
            EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path), 0);
        }
        EXPECT_EQ(Entries(killed), std::vector<std::string>()) << c.what << " killed part-way left " << left.front();
    }
}

}  // namespace

namespace {

// Each call that writes a temporary file beside its own, with every name an earlier version
// would have given it (its process id and a counter) taken in advance.
TEST_F(Leftovers, NamesTakenInAdvanceMakeNoCallFail) {
    const std::string fixedFolder = FixedFileFolder();
    const std::string converted = dir_.File("converted");
    fs::create_directories(converted);
    std::vector<std::string> planted;
    for (const std::string& folder : {photos_, fixedFolder, converted})
        for (unsigned n = 0; n < 200; ++n) {
            for (const char* suffix : {".tmp", ".d"}) planted.push_back(Join(folder, OwnName(ThisProcess(), n, suffix)));
            kesto_test::WriteFile(planted[planted.size() - 2], "taken");
            fs::create_directories(planted.back());
        }

    ASSERT_EQ(Kesto_SetPhotoPath(2, photos_.c_str()), 0);
    int port = Kesto_FindReader();
    ASSERT_EQ(Kesto_OpenPort(port), 0);
    for (int photoType : {0, 1, 2}) {
        Kesto_SetPhotoType(photoType);
        IdentityRecord record;
        EXPECT_EQ(Kesto_ReadMsg(port, 0, &record), 0) << "a read of PhotoType " << photoType;
        EXPECT_NE(record.PhotoFileName[0], '\0') << "a read of PhotoType " << photoType;
    }
    Kesto_SetPhotoType(0);
    IdentityRecord record;
    ASSERT_EQ(Kesto_ReadMsg(port, 0, &record), 0);
    Kesto_ClosePort(port);
    char path[16] = {};
    EXPECT_EQ(Kesto_StrBase64ToPhoto("Zm9v", 4, path), 0) << "the Base64 write";
    const std::string out = Join(converted, "out.jpg");
    EXPECT_EQ(Kesto_BmpToJpeg(record.PhotoFileName, out.c_str()), 0);
    EXPECT_GT(kesto_test::FileSize(out), 0) << "the conversion";

    std::error_code ignored;
    for (const std::string& name : planted) fs::remove(name, ignored);
}

#ifndef _WIN32
// Another user who may rename entries of a shared folder (0777, or 2775 of a group of theirs)
// renames the reader's own folder and file into names of ours of an ended process: the next
// read there, and the next conversion into it, delete nothing of them.
TEST_F(Leftovers, NoNameIsTrustedWhereAnotherUserCanRename) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user (setpriv) needs root";
    if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    const unsigned long ended = EndedProcess();
    constexpr unsigned kOther = 65534;
    ASSERT_EQ(Kesto_SetPhotoPath(2, photos_.c_str()), 0);
    Kesto_SetPhotoType(0);
    int port = Kesto_FindReader();
    ASSERT_EQ(Kesto_OpenPort(port), 0);
    IdentityRecord source;
    ASSERT_EQ(Kesto_ReadMsg(port, 0, &source), 0);

    struct Case {
        const char* what;
        mode_t mode;
        bool read;  // else a conversion into the folder
    } cases[] = {{"a read in a 0777 folder", 0777, true},
                 {"a conversion into a 0777 folder", 0777, false},
                 {"a read in a 2775 folder of the other's group", 02775, true},
                 {"a conversion into a 2775 folder of the other's group", 02775, false}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string shared = dir_.File("shared" + std::to_string(n++));
        const std::string mine = Join(shared, "mine"), diary = Join(shared, "diary.txt");
        fs::create_directories(mine);
        ASSERT_EQ(chown(shared.c_str(), 0, kOther), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(mine.c_str(), 0700), 0);
        kesto_test::WriteFile(Join(mine, kLetter), "victim");
        kesto_test::WriteFile(Join(mine, "p.Bmp"), "victim's picture");
        kesto_test::WriteFile(diary, "victim");
        const std::string folderName = Join(shared, OwnName(ended, 0, ".d"));
        const std::string fileName = Join(shared, OwnName(ended, 1, ".tmp"));
        const std::string rename = "setpriv --reuid=" + std::to_string(kOther) + " --regid=" + std::to_string(kOther) +
                                   " --clear-groups sh -c 'mv \"" + mine + "\" \"" + folderName + "\" && mv \"" + diary +
                                   "\" \"" + fileName + "\"'";
        ASSERT_EQ(std::system(rename.c_str()), 0) << c.what;

        if (c.read) {
            ASSERT_EQ(Kesto_SetPhotoPath(2, shared.c_str()), 0);
            IdentityRecord record;
            EXPECT_EQ(Kesto_ReadMsg(port, 0, &record), 0) << c.what;
            EXPECT_GT(kesto_test::FileSize(record.PhotoFileName), 0) << c.what;
        } else {
            const std::string out = Join(shared, "out.jpg");
            EXPECT_EQ(Kesto_BmpToJpeg(source.PhotoFileName, out.c_str()), 0) << c.what;
            EXPECT_GT(kesto_test::FileSize(out), 0) << c.what;
        }
        EXPECT_EQ(kesto_test::ReadFile(Join(folderName, kLetter)), "victim") << c.what;
        EXPECT_EQ(kesto_test::ReadFile(Join(folderName, "p.Bmp")), "victim's picture") << c.what;
        EXPECT_EQ(kesto_test::ReadFile(fileName), "victim") << c.what;
    }
    Kesto_ClosePort(port);
}
#endif

}  // namespace
