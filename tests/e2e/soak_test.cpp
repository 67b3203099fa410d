// Many reads through the built library and the simulator, with random options, photo types,
// naming and reader faults. Every read must leave exactly the files its photo type leaves,
// and after warm-up the process must hold no more heap, resident memory or handles than
// before. The suite runs a short soak; KESTO_SOAK_READS=20000 runs a long one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim_control.h"
#include "support/loaded_library.h"
#include "support/process_usage.h"
#include "support/test_paths.h"

namespace {

using kesto_test::LoadedLibrary;
using kesto_test::ScratchDirectory;

// Fill for a record before a read. Any byte still holding it afterwards was not written, which
// tells an untouched field from one set to zero.
constexpr unsigned char kUnwritten = 0xA5;

// An unset or empty variable gives the fallback. Text that doesn't start with a number gives 0, as
// strtol does.
long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtol(text, nullptr, 10);
}

// How the base name is chosen for one read; a custom name longer than any base path allows
// makes every photo step fail.
struct Naming {
    int nameType;
    std::string customName;
};

// Where a read's photo files go, learnt from the library itself before the soak starts.
struct Base {
    // When set, name stays empty and no photo or fingerprint file is expected for this naming.
    bool tooLong = false;
    std::string name;  // the base file name inside the photo folder
};

struct Usage {
    long handles;
    std::size_t heap;
    std::size_t resident;
};

// The values are in the order of Usage's fields, as aggregate initialisation goes by position.
Usage Measure() {
    return {kesto_test::OpenHandleCount(), kesto_test::HeapBytesInUse(), kesto_test::ResidentBytes()};
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
        port_ = KESTO_FN(lib_, Kesto_FindReader)();
        ASSERT_NE(port_, 0);
        OpenPort();
        ASSERT_EQ(KESTO_FN(lib_, Kesto_SetPhotoPath)(2, dir_.path().c_str()), 0);
    }
    void TearDown() override {
        KESTO_FN(lib_, Kesto_ClosePort)(port_);
        Sim_Reset();
        WltSim_Reset();
        // The photo folder test left the process inside the scratch folder.
        std::error_code ignored;
        // This runs before the members are destroyed, so the process has left the scratch folder
        // by the time dir_ goes; Windows won't delete a folder that is a process's current
        // directory.
        std::filesystem::current_path(kesto_test::ProgramDirectory(), ignored);
    }

    // Returns void because ASSERT_EQ needs it. A failure ends only this helper, and the caller
    // carries on with the failure recorded.
    void OpenPort() { ASSERT_EQ(KESTO_FN(lib_, Kesto_OpenPort)(port_), 0); }

    // A plain read ignores fingerprintPath, so callers may pass null for it then.
    int Read(bool fingerprint, IdentityRecord* record, char* fingerprintPath) {
        return fingerprint ? KESTO_FN(lib_, Kesto_ReadFPMsg)(port_, 0, record, fingerprintPath)
                           : KESTO_FN(lib_, Kesto_ReadMsg)(port_, 0, record);
    }

    void SetNaming(const Naming& naming) {
        KESTO_FN(lib_, Kesto_SetPhotoNameEx)(naming.nameType, naming.customName.c_str());
    }

    // The base of each naming: one compressed-only read, whose PhotoFileName is base + ".WLT".
    std::vector<Base> LearnBases(const std::vector<Naming>& namings) {
        std::vector<Base> bases;
        // Type 3 writes just the .WLT file, so the name in the record has one known ending to
        // strip.
        KESTO_FN(lib_, Kesto_SetPhotoType)(3);
        for (const Naming& naming : namings) {
            SetNaming(naming);
            IdentityRecord record;
            int result = Read(false, &record, nullptr);
            Base base;
            base.tooLong = result == KESTO_PHOTO_FAILED;
            if (!base.tooLong) {
                EXPECT_EQ(result, 0);
                std::string path = record.PhotoFileName;
                std::string prefix = dir_.path() + kesto_test::PathSeparator();
                EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
                EXPECT_GE(path.size(), prefix.size() + 4) << path;
                // Drops the folder prefix and the four characters of ".WLT": prefix + "photo.WLT"
                // gives "photo". EXPECT_GE doesn't stop the function, so the condition is needed
                // to keep the unsigned subtraction from wrapping.
                if (path.size() >= prefix.size() + 4) base.name = path.substr(prefix.size(), path.size() - prefix.size() - 4);
            }
            // Pushed for a failed naming too, so that bases and namings share the same index.
            bases.push_back(base);
        }
        // Through the C run-time, which takes the names in the code page that spells them.
        for (const std::string& name : kesto_test::FolderEntries(dir_.path())) std::remove(dir_.File(name).c_str());
        // The folder is empty again, as the soak's set of expected files is when it starts.
        return bases;
    }

    LoadedLibrary lib_;
    ScratchDirectory dir_{"soak"};
    int port_ = 0;
};

// The reader faults a read may meet.
enum class Fault { None, ReaderStatus, DecoderRefuses, ShortPhoto, LongPhoto, NoFingerprint, LongFingerprint, TextLength };

TEST_F(Soak, ReadsGiveBackEverythingTheyTakeAndLeaveOnlyTheirFiles) {
    const long reads = EnvNumber("KESTO_SOAK_READS", 300);
    const unsigned seed = static_cast<unsigned>(EnvNumber("KESTO_SOAK_SEED", 20240607));
    // A fifth of the reads, but at least 40: 300 reads warm up for 60 and measure 240, and 20000
    // warm up for 4000.
    const long warmUp = reads / 5 > 40 ? reads / 5 : 40;
    // One seeded generator makes each choice, so a failing run can be repeated with the seed
    // printed in the trace.
    std::mt19937 random(seed);
    auto pick = [&random](auto const& values) { return values[random() % values.size()]; };

    const std::vector<Naming> namings = {
        {0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, "soak photo"}, {4, "\xD5\xD5\xC6\xAC "}, {5, ""},
        {4, std::string(260, 'n')},
    };
    const std::vector<Base> bases = LearnBases(namings);
    // LearnBases reports through EXPECT, which doesn't stop the test; wrong bases would make the
    // checks below meaningless.
    ASSERT_FALSE(HasFailure());
    // The 260-character name must stay last in namings for this to test the right entry.
    ASSERT_TRUE(bases.back().tooLong);

    // The card's own fields, as a read with every presentation option at 0 gives them.
    IdentityRecord card;
    KESTO_FN(lib_, Kesto_SetPhotoType)(4);
    ASSERT_EQ(Read(false, &card, nullptr), 0);

    // 7 and -1 are outside the types handled by name below; the checks expect them to act like 0
    // and give a .Bmp.
    const std::vector<int> photoTypes = {0, 1, 2, 3, 4, 7, -1};
    const std::vector<int> optionValues = {0, 1, 2, 3, 4, 5, -1};
    // Five of the twelve entries are None, so a good share of reads run without a fault.
    const std::vector<Fault> faults = {Fault::None, Fault::None, Fault::None, Fault::None, Fault::None,
                                       Fault::ReaderStatus, Fault::DecoderRefuses, Fault::ShortPhoto,
                                       Fault::LongPhoto, Fault::NoFingerprint, Fault::LongFingerprint,
                                       Fault::TextLength};
    const std::vector<int> statuses = {0x80, 0x41, 0x01, -3};

    // Grows over the whole soak, since files stay in the folder and a later read with the same
    // naming reuses their names.
    std::set<std::string> expected;  // what the folder must hold after each read
    Usage before{};
    for (long i = 0; i < reads; ++i) {
        // Taken before read number warmUp, when exactly that many reads are done.
        if (i == warmUp) before = Measure();
        const int photoType = pick(photoTypes);
        const std::size_t namingIndex = random() % namings.size();
        const bool fingerprint = random() % 3 == 0;
        const Fault fault = pick(faults);
        const int status = pick(statuses);
        std::ostringstream what;
        what << "read " << i << " (seed " << seed << "): photo type " << photoType << ", naming " << namingIndex
             << ", fingerprint " << fingerprint << ", fault " << static_cast<int>(fault);
        SCOPED_TRACE(what.str());

        KESTO_FN(lib_, Kesto_SetPhotoType)(photoType);
        SetNaming(namings[namingIndex]);
        KESTO_FN(lib_, Kesto_SetSexType)(pick(optionValues));
        KESTO_FN(lib_, Kesto_SetNationType)(pick(optionValues));
        KESTO_FN(lib_, Kesto_SetBornType)(pick(optionValues));
        KESTO_FN(lib_, Kesto_SetUserLifeBType)(pick(optionValues));
        KESTO_FN(lib_, Kesto_SetUserLifeEType)(pick(optionValues), pick(optionValues));

        switch (fault) {
        case Fault::ReaderStatus:
            Sim_ForceStatus(fingerprint ? "SDT_ReadBaseFPMsg" : "SDT_ReadBaseMsg", -1, status);
            break;
        case Fault::DecoderRefuses: WltSim_ForceResult(1, random() % 2 == 0 ? 0 : -1); break;
        case Fault::ShortPhoto: Sim_ForceLength("photo", static_cast<int>(random() % 8)); break;
        case Fault::LongPhoto: Sim_ForceLength("photo", 5000); break;
        case Fault::NoFingerprint: Sim_ForceLength("fingerprint", 0); break;
        case Fault::LongFingerprint: Sim_ForceLength("fingerprint", 70000); break;
        case Fault::TextLength: Sim_ForceLength("text", random() % 2 == 0 ? 0 : 100000); break;
        case Fault::None: break;
        }

        IdentityRecord record;
        std::memset(&record, kUnwritten, sizeof record);
        char fingerprintPath[300] = {};
        const int result = Read(fingerprint, &record, fingerprintPath);

        const Base& base = bases[namingIndex];
        const std::string stem = base.name;
        bool photoDecoded = false;
        // A refused read must return the reader's own status, leave the record and path untouched
        // and add no file, so expected stays as it was.
        if (fault == Fault::ReaderStatus) {
            ASSERT_EQ(result, status);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
            for (std::size_t b = 0; b < sizeof record; ++b) ASSERT_EQ(bytes[b], kUnwritten) << "byte " << b;
            ASSERT_EQ(fingerprintPath[0], 0);
        } else {
            ASSERT_EQ(std::memcmp(record.Name, card.Name, sizeof record.Name), 0);
            ASSERT_EQ(std::memcmp(record.Address, card.Address, sizeof record.Address), 0);
            ASSERT_EQ(std::memcmp(record.IdNumber, card.IdNumber, sizeof record.IdNumber), 0);
            ASSERT_EQ(std::memcmp(record.Authority, card.Authority, sizeof record.Authority), 0);
            ASSERT_EQ(std::memcmp(record.Reserved, std::string(sizeof record.Reserved, '\0').data(), sizeof record.Reserved), 0);

            std::string produced;  // extension of the file the record names
            if (photoType == 4) {
                ASSERT_EQ(result, 0);
            } else if (base.tooLong) {
                ASSERT_EQ(result, KESTO_PHOTO_FAILED);
            } else {
                // The compressed photo stays even when decoding fails afterwards, so it is
                // expected before the result is looked at.
                expected.insert(stem + ".WLT");
                const bool mayRefuse = fault == Fault::DecoderRefuses || fault == Fault::ShortPhoto;
                if (photoType == 3) {
                    ASSERT_EQ(result, 0);
                    produced = ".WLT";
                } else if (fault == Fault::DecoderRefuses) {
                    ASSERT_EQ(result, KESTO_PHOTO_FAILED);
                } else {
                    // A refusing decoder was dealt with above, so here only a short photo may
                    // fail. Its outcome isn't fixed, and the result decides which files to expect.
                    ASSERT_TRUE(result == 0 || (mayRefuse && result == KESTO_PHOTO_FAILED)) << "result " << result;
                    photoDecoded = result == 0;
                }
                if (photoDecoded) {
                    // Converting removes the intermediate files, including ones an earlier read
                    // left under the same name. After a type 0 read left x.Bmp, a type 1 read
                    // leaves x.WLT and x.Jpg. A failed decode skips this, so older pictures stay
                    // expected.
                    if (photoType == 1) {
                        expected.erase(stem + ".Bmp");
                        produced = ".Jpg";
                    } else if (photoType == 2) {
                        expected.erase(stem + ".Bmp");
                        expected.erase(stem + ".Jpg");
                        produced = ".txt";
                    } else {
                        produced = ".Bmp";
                    }
                }
                if (!produced.empty()) expected.insert(stem + produced);
            }
            const std::string named = produced.empty() ? "" : dir_.File(stem + produced);
            ASSERT_EQ(std::string(record.PhotoFileName), named);
            const std::size_t used = named.size();
            // The rest of the slot, terminator included, must be zero, with none of the 0xA5 fill
            // showing.
            for (std::size_t b = used; b < sizeof record.PhotoFileName; ++b) ASSERT_EQ(record.PhotoFileName[b], 0);

            // Independent of the photo type and of decoding: a fingerprint file is expected even
            // for type 4 or after a refused photo.
            const bool savesFingerprint = fingerprint && !base.tooLong && fault != Fault::NoFingerprint;
            if (savesFingerprint) expected.insert(stem + "_FP.WLT");
            ASSERT_EQ(std::string(fingerprintPath), savesFingerprint ? dir_.File(stem + "_FP.WLT") : "");
        }
        ASSERT_EQ(kesto_test::FolderEntries(dir_.path()), expected);

        // Faults last for one read; the reader's own log is cleared so that it does not grow.
        if (fault == Fault::ReaderStatus) {
            // The reset removes the forced status, and the port is then opened again for the next
            // read.
            Sim_Reset();
            OpenPort();
        }
        // A length of -1 takes the forced length off again.
        Sim_ForceLength("photo", -1);
        Sim_ForceLength("fingerprint", -1);
        Sim_ForceLength("text", -1);
        Sim_ClearLog();
        WltSim_Reset();
    }

    // Measured before the summary text is built, so that the text doesn't count as heap in use.
    const Usage after = Measure();
    std::ostringstream usage;
    usage << reads << " reads; after warm-up / at the end: handles " << before.handles << " / " << after.handles
          << ", heap " << before.heap << " / " << after.heap << " bytes, resident " << before.resident << " / "
          << after.resident << " bytes";
    if (kesto_test::UnderMemoryTool()) usage << " (a memory tool's allocator: heap and resident not measured)";
    std::cout << usage.str() << std::endl;
    RecordProperty("usage", usage.str());
    // Handles get no allowance: one kept since warm-up fails the test.
    EXPECT_LE(after.handles, before.handles) << usage.str();
    // Allocator bookkeeping may move a little; a leak of a read's buffers grows by kilobytes a read.
    EXPECT_LE(after.heap, before.heap + 64 * 1024) << usage.str();
    // Resident memory moves in whole pages and gets a wider margin: over 240 measured reads, 8 MiB
    // is about 34 KiB a read.
    EXPECT_LE(after.resident, before.resident + 8 * 1024 * 1024) << usage.str();
}

}  // namespace
