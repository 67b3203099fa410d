// What a read writes lands only in files of its own: entries planted at the photo names are
// replaced, never written through or waited on, and a photo that did not reach its name is
// never reported.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "KestoIDCardAPI.h"
#include "identity/failure_report.h"
#include "platform/platform.h"
#include "reader/allocation_points.h"
#include "sim_control.h"
#include "support/sim_log.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

enum class Planted { Link, DanglingLink, SharedFile, Fifo };

const char* Describe(Planted kind) {
    switch (kind) {
        case Planted::Link: return "link to a file";
        case Planted::DanglingLink: return "dangling link";
        case Planted::SharedFile: return "file another name also holds";
        case Planted::Fifo: return "FIFO";
    }
    return "";
}

class ReadFileSafety : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
        ASSERT_EQ(Kesto_SetPhotoPath(2, dir_.path().c_str()), 0);
        Kesto_SetPhotoName(0);
        port_ = Kesto_FindReader();
        ASSERT_EQ(Kesto_OpenPort(port_), 0);
        fs::create_directories(elsewhere_);
    }
    void TearDown() override {
        kesto::platform::testing::LimitWrittenBytes(-1);
        kesto::testing::ClearAllocationFailure();
        kesto::testing::ReplaceMessageBox(nullptr);
        Kesto_SetPhotoType(0);
        Kesto_SetSexType(0);
        Kesto_SetPhotoPath(0, nullptr);
        Kesto_ClosePort(port_);
        Sim_Reset();
        WltSim_Reset();
    }
    std::string Base(const char* suffix) const { return dir_.File(std::string("tmp") + suffix); }
    // Puts kind at name; false (with the reason recorded) when this system cannot make it.
    bool Plant(Planted kind, const std::string& name, std::string* why) {
        std::string victim = elsewhere_ + kesto_test::PathSeparator() + "victim" + std::to_string(++planted_);
        victims_.push_back(victim);
        std::error_code error;
        switch (kind) {
            case Planted::Link:
            case Planted::DanglingLink:
                // Made to a file, then the file goes: a link that is seen to lead somewhere.
                kesto_test::WriteFile(victim, "victim");
                if (!kesto_test::MakeSymbolicLink(victim, name, why)) return false;
                if (kesto_test::ReadFile(name) != "victim") *why = "the link made does not lead to its target";
                if (kind == Planted::DanglingLink) fs::remove(victim, error);
                break;
            case Planted::SharedFile:
                kesto_test::WriteFile(name, "victim");
                fs::create_hard_link(name, victim, error);
                break;
            case Planted::Fifo:
#ifndef _WIN32
                if (mkfifo(name.c_str(), 0666) != 0) error = std::error_code(errno, std::generic_category());
#endif
                break;
        }
        if (error) *why = std::string("cannot plant a ") + Describe(kind) + ": " + error.message();
        return why->empty();
    }
    // Every victim as it was planted: a link's target untouched, a dangling one still absent.
    void ExpectVictimsUntouched(const std::string& trace) const {
        for (const std::string& victim : victims_) {
            if (fs::exists(victim)) {
                EXPECT_EQ(kesto_test::ReadFile(victim), "victim") << trace;
            }
        }
    }
    int Read(IdentityRecord* record) {
        std::memset(record, 0, sizeof *record);
        return Kesto_ReadMsg(port_, 0, record);
    }

    kesto_test::ScratchDirectory dir_{"read-safety"};
    std::string elsewhere_ = dir_.File("elsewhere");
    std::vector<std::string> victims_;
    int planted_ = 0;
    int port_ = 0;
};

TEST_F(ReadFileSafety, EntriesPlantedAtThePhotoNamesAreReplacedNotFollowed) {
    struct Case {
        int photoType;
        const char* kept;  // the file the record names
        std::vector<const char*> gone;
    } cases[] = {
        {0, ".Bmp", {}},
        {1, ".Jpg", {".Bmp"}},
        {2, ".txt", {".Bmp", ".Jpg"}},
        {3, ".WLT", {}},
    };
    std::vector<Planted> kinds{Planted::Link, Planted::DanglingLink, Planted::SharedFile};
#ifndef _WIN32
    kinds.push_back(Planted::Fifo);  // Windows file systems have none
#endif
    for (Planted kind : kinds) {
        for (const Case& c : cases) {
            std::string trace = std::string(Describe(kind)) + ", photo type " + std::to_string(c.photoType);
            // At every name the read writes or removes, so that none of them is left a link.
            std::vector<const char*> names = c.gone;
            names.push_back(".WLT");
            if (std::strcmp(c.kept, ".WLT") != 0) names.push_back(c.kept);
            for (const char* suffix : {".WLT", ".Bmp", ".Jpg", ".txt"}) {
                std::error_code ignored;
                fs::remove(Base(suffix), ignored);  // the last case's files
            }
            for (const char* suffix : names) {
                std::string why;
                if (!Plant(kind, Base(suffix), &why)) GTEST_SKIP() << why;
            }
            Kesto_SetPhotoType(c.photoType);
            IdentityRecord record;
            ASSERT_EQ(Read(&record), 0) << trace;
            EXPECT_EQ(record.PhotoFileName, Base(c.kept)) << trace;
            EXPECT_TRUE(kesto::platform::IsRegularFile(Base(".WLT"))) << trace;
            EXPECT_EQ(kesto_test::FileSize(Base(".WLT")), 1024) << trace;
            EXPECT_TRUE(kesto::platform::IsRegularFile(Base(c.kept))) << trace;
            for (const char* suffix : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(Base(suffix)))) << trace << suffix;
            ExpectVictimsUntouched(trace);
        }
    }
    // Nothing of the read's own work is left in the folder.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find("kesto"), std::string::npos) << entry.path();
}

TEST_F(ReadFileSafety, FingerprintFilePlantedAsALinkIsReplaced) {
    for (Planted kind : {Planted::Link, Planted::DanglingLink, Planted::SharedFile}) {
        std::string fingerprint = Base("_FP.WLT");
        std::error_code ignored;
        fs::remove(fingerprint, ignored);
        std::string why;
        if (!Plant(kind, fingerprint, &why)) GTEST_SKIP() << why;
        Kesto_SetPhotoType(3);
        IdentityRecord record;
        char path[300] = {};
        ASSERT_EQ(Kesto_ReadFPMsg(port_, 0, &record, path), 0) << Describe(kind);
        EXPECT_EQ(std::string(path), fingerprint);
        EXPECT_TRUE(kesto::platform::IsRegularFile(fingerprint)) << Describe(kind);
        EXPECT_EQ(kesto_test::FileSize(fingerprint), 1024);
        ExpectVictimsUntouched(Describe(kind));
    }
}

// A JPEG that is not this read's own is never named, whatever the conversion said.
TEST_F(ReadFileSafety, JpegThatDidNotReachItsNameGivesOneAndNoName) {
    struct Case {
        const char* what;
        int photoType;
        long long room;      // bytes the disk takes; negative: as many as asked
        bool jpegDirectory;  // a folder with a file in it holds the JPEG's name
        int result;
        const char* named;
        bool wlt;
    } cases[] = {
        {"full disk after the compressed photo", 1, 1024, false, 1, "", true},
        {"full disk after the compressed photo", 2, 1024, false, 1, "", true},
        {"full disk at once", 1, 0, false, 1, "", false},
        {"full disk part-way through the compressed photo", 3, 100, false, 1, "", false},
        {"the JPEG's name is a folder", 1, -1, true, 1, "", true},
        {"the JPEG's name is a folder", 2, -1, true, 0, ".txt", true},
        {"enough room", 1, -1, false, 0, ".Jpg", true},
    };
    for (const Case& c : cases) {
        std::string trace = std::string(c.what) + ", photo type " + std::to_string(c.photoType);
        for (const char* suffix : {".WLT", ".Bmp", ".Jpg", ".txt"}) {
            std::error_code ignored;
            fs::remove_all(Base(suffix), ignored);
        }
        if (c.jpegDirectory) {
            fs::create_directories(Base(".Jpg"));
            kesto_test::WriteFile(Base(".Jpg") + kesto_test::PathSeparator() + "inside", "x");
        }
        Kesto_SetPhotoType(c.photoType);
        kesto::platform::testing::LimitWrittenBytes(c.room);
        IdentityRecord record;
        EXPECT_EQ(Read(&record), c.result) << trace;
        kesto::platform::testing::LimitWrittenBytes(-1);
        EXPECT_EQ(record.PhotoFileName, *c.named ? Base(c.named) : std::string()) << trace;
        EXPECT_EQ(kesto_test::FileSize(Base(".WLT")), c.wlt ? 1024 : -1) << trace;  // never a short file
        EXPECT_FALSE(fs::exists(Base(".Bmp"))) << trace;
        if (c.photoType == 2 && c.result != 0) {
            EXPECT_FALSE(fs::exists(Base(".txt"))) << trace;
        }
    }
}

// A name that cannot be taken (a folder holds it) fails the read before the decoder runs: the
// real decoder may talk to the reader, so it is called only when the read can succeed.
TEST_F(ReadFileSafety, DecoderIsNotCalledWhenAFinalNameCannotBeTaken) {
    struct Case {
        int photoType;
        const char* blocked;
    } cases[] = {{0, ".WLT"}, {1, ".WLT"}, {2, ".WLT"}, {3, ".WLT"}, {0, ".Bmp"}, {1, ".Jpg"}, {2, ".txt"}};
    for (const Case& c : cases) {
        std::string trace = std::string(c.blocked) + " a folder, photo type " + std::to_string(c.photoType);
        for (const char* suffix : {".WLT", ".Bmp", ".Jpg", ".txt"}) {
            std::error_code ignored;
            fs::remove_all(Base(suffix), ignored);
        }
        fs::create_directories(Base(c.blocked));
        kesto_test::WriteFile(Base(c.blocked) + kesto_test::PathSeparator() + "inside", "x");
        Kesto_SetPhotoType(c.photoType);
        WltSim_Reset();
        IdentityRecord record;
        EXPECT_EQ(Read(&record), 1) << trace;
        EXPECT_EQ(record.PhotoFileName, std::string()) << trace;
        EXPECT_EQ(kesto_test::DecoderLog(), std::vector<std::string>()) << trace;
        EXPECT_TRUE(fs::is_directory(Base(c.blocked))) << trace;
    }
}

// Fingerprint data the read could not save fails the read, whatever else it produced.
TEST_F(ReadFileSafety, FingerprintFileThatCannotBeMadeGivesOne) {
    struct Case {
        const char* what;
        int photoType;
        bool folderAtTheName;
        long long room;          // bytes the disk takes; negative: as many as asked
        std::size_t customName;  // a PhotoNameType 4 name of that many bytes; 0: the default name
        int result;
    } cases[] = {
        {"saved", 3, false, -1, 0, 0},
        {"a folder at the name", 3, true, -1, 0, 1},
        {"a folder at the name, no photo", 4, true, -1, 0, 1},
        {"full disk after the compressed photo", 3, false, 1024, 0, 1},
        {"full disk, no photo", 4, false, 0, 0, 1},
        {"base path too long, no photo", 4, false, -1, 300, 1},
    };
    for (const Case& c : cases) {
        std::string fingerprint = Base("_FP.WLT");
        std::error_code ignored;
        fs::remove_all(fingerprint, ignored);
        if (c.folderAtTheName) {
            fs::create_directories(fingerprint);
            kesto_test::WriteFile(fingerprint + kesto_test::PathSeparator() + "inside", "x");
        }
        if (c.customName > 0) Kesto_SetPhotoNameEx(4, std::string(c.customName, 'n').c_str());
        Kesto_SetPhotoType(c.photoType);
        kesto::platform::testing::LimitWrittenBytes(c.room);
        IdentityRecord record;
        char path[258] = {};
        EXPECT_EQ(Kesto_ReadFPMsg(port_, 0, &record, path), c.result) << c.what;
        kesto::platform::testing::LimitWrittenBytes(-1);
        Kesto_SetPhotoName(0);
        EXPECT_EQ(std::string(path), c.result == 0 ? fingerprint : std::string()) << c.what;
        EXPECT_EQ(kesto::platform::IsRegularFile(fingerprint), c.result == 0) << c.what;
    }
}

// A base path within a dozen bytes of MAX_PATH, which the read always took, still gives every
// file: the work folder's longer paths never reach the decoder (Windows), nor a call that
// cannot take them.
TEST_F(ReadFileSafety, BasePathNearTheLongestIsStillRead) {
    for (std::size_t length : {241u, 250u}) {
        std::string folder = dir_.path();
        while (folder.size() + 1 + 3 < length) {
            std::size_t room = length - (folder.size() + 1 + 3) - 1;  // a separator, a name, "tmp"
            folder += kesto_test::PathSeparator() + std::string(room < 100 ? room : 100, 'd');
        }
        ASSERT_EQ(folder.size() + 1 + 3, length);
        fs::create_directories(folder);
        ASSERT_EQ(Kesto_SetPhotoPath(2, folder.c_str()), 0) << folder.size();
        const std::string base = folder + kesto_test::PathSeparator() + "tmp";
        struct Case {
            int photoType;
            const char* named;
        } cases[] = {{0, ".Bmp"}, {1, ".Jpg"}, {2, ".txt"}, {3, ".WLT"}};
        for (const Case& c : cases) {
            std::string trace = "base path of " + std::to_string(length) + " bytes, photo type " + std::to_string(c.photoType);
            Kesto_SetPhotoType(c.photoType);
            IdentityRecord record;
            char fingerprint[258] = {};
            std::memset(&record, 0, sizeof record);
            EXPECT_EQ(Kesto_ReadFPMsg(port_, 0, &record, fingerprint), 0) << trace;
            EXPECT_EQ(record.PhotoFileName, base + c.named) << trace;
            EXPECT_TRUE(kesto::platform::IsRegularFile(base + c.named)) << trace;
            EXPECT_GT(kesto_test::FileSize(base + c.named), 0) << trace;
            EXPECT_EQ(kesto_test::FileSize(base + ".WLT"), 1024) << trace;
            EXPECT_EQ(std::string(fingerprint), base + "_FP.WLT") << trace;
            EXPECT_EQ(kesto_test::FileSize(base + "_FP.WLT"), 1024) << trace;
            if (c.photoType == 1 || c.photoType == 2) {
                EXPECT_FALSE(fs::exists(base + ".Bmp")) << trace;
            }
            if (c.photoType == 2) {
                EXPECT_FALSE(fs::exists(base + ".Jpg")) << trace;
            }
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_EQ(entry.path().filename().string().find("kesto"), std::string::npos) << trace << entry.path();
            for (const char* suffix : {".WLT", ".Bmp", ".Jpg", ".txt", "_FP.WLT"}) {
                std::error_code ignored;
                fs::remove(base + suffix, ignored);
            }
        }
    }
}

#ifndef _WIN32
// In a folder others may write, another user's file at a name passes its mode on to nothing:
// the photo, its text and the fingerprint data stay the caller's only. The caller's own file
// keeps its mode, as before.
TEST_F(ReadFileSafety, AnotherUsersFileAtANamePassesNoModeOn) {
    if (geteuid() != 0) GTEST_SKIP() << "making a file of another user's (chown) needs root";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    struct Case {
        int photoType;
        bool fingerprint;
        const char* named;
    } cases[] = {{0, false, ".Bmp"}, {1, false, ".Jpg"}, {2, false, ".txt"}, {3, false, ".WLT"}, {0, false, ".WLT"},
                 {4, true, "_FP.WLT"}};
    const mode_t mask = umask(022);
    for (bool foreign : {true, false}) {
        for (const Case& c : cases) {
            std::string trace = std::string(foreign ? "another user's " : "own ") + c.named + ", photo type " +
                                std::to_string(c.photoType);
            const std::string name = Base(c.named);
            std::error_code ignored;
            fs::remove(name, ignored);
            kesto_test::WriteFile(name, "planted");
            ASSERT_EQ(chmod(name.c_str(), foreign ? 0666 : 0640), 0);
            if (foreign) {
                ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
            }
            Kesto_SetPhotoType(c.photoType);
            IdentityRecord record;
            std::memset(&record, 0, sizeof record);
            char fingerprint[258] = {};
            EXPECT_EQ(c.fingerprint ? Kesto_ReadFPMsg(port_, 0, &record, fingerprint) : Kesto_ReadMsg(port_, 0, &record), 0)
                << trace;
            struct stat st = {};
            ASSERT_EQ(lstat(name.c_str(), &st), 0) << trace;
            EXPECT_EQ(st.st_mode & 07777, foreign ? 0600u : 0640u) << trace;
            EXPECT_EQ(st.st_uid, geteuid()) << trace;
            EXPECT_NE(kesto_test::ReadFile(name), "planted") << trace;
        }
    }
    umask(mask);
}
#endif

// The box of a caught failure comes after the lock is released: another thread's call goes on
// while it is shown.
TEST_F(ReadFileSafety, BoxOfACaughtFailureLetsOtherThreadsIn) {
    static bool s_otherThreadGotIn;
    s_otherThreadGotIn = false;
    kesto::testing::ReplaceMessageBox([](const std::string&, const std::string&) {
        auto other = std::async(std::launch::async, [] { return Kesto_SetNationType(0); });
        s_otherThreadGotIn = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    Kesto_SetSexType(1);
    kesto::testing::FailAllocationAt(kesto::AllocationPoint::FieldFormat);
    IdentityRecord record;
    Read(&record);
    EXPECT_TRUE(s_otherThreadGotIn);
}

}  // namespace

namespace {

// A link at the name is replaced, never written through.
TEST(PlatformFiles, ReplacingALinkLeavesItsTargetAlone) {
    kesto_test::ScratchDirectory dir("platform-replace-link");
    const std::string target = dir.File("target"), link = dir.File("link");
    kesto_test::WriteFile(target, "target");
    std::string why;
    if (!kesto_test::MakeSymbolicLink(target, link, &why)) GTEST_SKIP() << why;
    EXPECT_TRUE(kesto::platform::ReplaceFileContents(link, "new", 3));
    EXPECT_EQ(kesto_test::ReadFile(target), "target");
    EXPECT_EQ(kesto_test::ReadFile(link), "new");
}

// The platform's own opens refuse a link at the name, for reading and for writing.
TEST(PlatformFiles, LinkAtTheNameIsNotOpened) {
    kesto_test::ScratchDirectory dir("platform-open-link");
    const std::string target = dir.File("target"), link = dir.File("link");
    kesto_test::WriteFile(target, "target");
    std::string why;
    if (!kesto_test::MakeSymbolicLink(target, link, &why)) GTEST_SKIP() << why;
#ifdef _WIN32
    if ((GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "this system (Wine) shows a Unix link as the file it leads to, not as a reparse point";
#endif
    EXPECT_FALSE(kesto::platform::IsRegularFile(link));
    for (bool write : {false, true}) {
        std::FILE* file = write ? kesto::platform::CreateOutputFile(link, true)
                                : kesto::platform::OpenInputFileExclusive(link);
        EXPECT_EQ(file, nullptr) << (write ? "write" : "read");
        if (file != nullptr) std::fclose(file);
    }
    EXPECT_EQ(kesto_test::ReadFile(target), "target");
}

}  // namespace
