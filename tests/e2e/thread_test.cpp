// Several threads reading and changing options at once through the built library. Every
// record a caller receives must be one whole card's record: each field in one of the forms
// that a read on its own gives for some setting of its option, nothing torn or left over
// from another read; and the reader must see each read in the mode its caller asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_control.h"
#include "support/loaded_library.h"
#include "support/process_usage.h"
#include "support/sim_log.h"
#include "support/test_paths.h"

namespace {

using kesto_test::LoadedLibrary;
using kesto_test::ScratchDirectory;

constexpr int kReadsPerThread = 30;
constexpr int kPlainReaders = 2;
constexpr int kFingerprintReaders = 2;
#ifdef _WIN32
// Wine keeps a handle or two of its own a while longer on a loaded machine (seen: one after
// eight seconds); a leak of the reads would be at least one a read, 120 a round.
constexpr long kHandleSlack = 4;
#else
constexpr long kHandleSlack = 0;
#endif

// The values each option takes in this test.
const std::vector<int> kSexTypes = {0, 1};
const std::vector<int> kNationTypes = {0, 1, 2};
const std::vector<int> kBornTypes = {0, 1, 3};
const std::vector<int> kBeginTypes = {0, 2};
const std::vector<int> kEndTypes = {0, 4};
const std::vector<int> kLongTermTypes = {0, 1};
const std::vector<int> kPhotoTypes = {0, 1, 2, 3, 4};
const std::vector<int> kNameTypes = {0, 2, 3};

// The exports the threads call, looked up once before they start.
struct Api {
    decltype(&Kesto_ReadMsg) readMsg;
    decltype(&Kesto_ReadFPMsg) readFPMsg;
    decltype(&Kesto_SetSexType) setSexType;
    decltype(&Kesto_SetNationType) setNationType;
    decltype(&Kesto_SetBornType) setBornType;
    decltype(&Kesto_SetUserLifeBType) setUserLifeBType;
    decltype(&Kesto_SetUserLifeEType) setUserLifeEType;
    decltype(&Kesto_SetPhotoType) setPhotoType;
    decltype(&Kesto_SetPhotoName) setPhotoName;
    decltype(&Kesto_SetPhotoPath) setPhotoPath;
};

// A record's fields as byte strings, whole slots, by name.
std::map<std::string, std::string> Slots(const IdentityRecord& r) {
    auto slot = [](const char* field, std::size_t size) { return std::string(field, size); };
    return {
        {"Name", slot(r.Name, sizeof r.Name)},
        {"Sex", slot(r.Sex, sizeof r.Sex)},
        {"Nation", slot(r.Nation, sizeof r.Nation)},
        {"Born", slot(r.Born, sizeof r.Born)},
        {"Address", slot(r.Address, sizeof r.Address)},
        {"IdNumber", slot(r.IdNumber, sizeof r.IdNumber)},
        {"Authority", slot(r.Authority, sizeof r.Authority)},
        {"UserLifeBegin", slot(r.UserLifeBegin, sizeof r.UserLifeBegin)},
        {"UserLifeEnd", slot(r.UserLifeEnd, sizeof r.UserLifeEnd)},
        {"Reserved", slot(r.Reserved, sizeof r.Reserved)},
        {"PhotoFileName", slot(r.PhotoFileName, sizeof r.PhotoFileName)},
    };
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
        api_ = {KESTO_FN(lib_, Kesto_ReadMsg),         KESTO_FN(lib_, Kesto_ReadFPMsg),
                KESTO_FN(lib_, Kesto_SetSexType),      KESTO_FN(lib_, Kesto_SetNationType),
                KESTO_FN(lib_, Kesto_SetBornType),     KESTO_FN(lib_, Kesto_SetUserLifeBType),
                KESTO_FN(lib_, Kesto_SetUserLifeEType), KESTO_FN(lib_, Kesto_SetPhotoType),
                KESTO_FN(lib_, Kesto_SetPhotoName),    KESTO_FN(lib_, Kesto_SetPhotoPath)};
        port_ = KESTO_FN(lib_, Kesto_FindReader)();
        ASSERT_NE(port_, 0);
        ASSERT_EQ(KESTO_FN(lib_, Kesto_OpenPort)(port_), 0);
        std::filesystem::create_directories(dirs_[0]);
        std::filesystem::create_directories(dirs_[1]);
    }
    void TearDown() override {
        KESTO_FN(lib_, Kesto_ClosePort)(port_);
        Sim_Reset();
        WltSim_Reset();
        std::error_code ignored;
        std::filesystem::current_path(kesto_test::ProgramDirectory(), ignored);
    }

    IdentityRecord ReadAlone(bool fingerprint, std::string* fingerprintPath = nullptr) {
        IdentityRecord record;
        std::memset(&record, 0xA5, sizeof record);
        char path[300] = {};
        int result = fingerprint ? api_.readFPMsg(port_, 0, &record, path) : api_.readMsg(port_, 0, &record);
        EXPECT_EQ(result, 0);
        if (fingerprintPath != nullptr) *fingerprintPath = path;
        return record;
    }

    void SetPresentation(int sex, int nation, int born, int begin, int end, int longTerm) {
        api_.setSexType(sex);
        api_.setNationType(nation);
        api_.setBornType(born);
        api_.setUserLifeBType(begin);
        api_.setUserLifeEType(end, longTerm);
    }

    LoadedLibrary lib_;
    ScratchDirectory scratch_{"threads"};
    const std::string dirs_[2] = {scratch_.File("a"), scratch_.File("b")};
    Api api_{};
    int port_ = 0;
};

TEST_F(Threads, EveryRecordIsOneWholeCardsRecordAndEachReadRunsInItsOwnMode) {
    // Each field's forms, from reads made one at a time over every setting the threads use.
    std::map<std::string, std::set<std::string>> forms;
    std::set<std::string> fingerprintPaths;
    api_.setPhotoType(4);
    for (int sex : kSexTypes)
        for (int nation : kNationTypes)
            for (int born : kBornTypes)
                for (int begin : kBeginTypes)
                    for (int end : kEndTypes)
                        for (int longTerm : kLongTermTypes) {
                            SetPresentation(sex, nation, born, begin, end, longTerm);
                            for (const auto& slot : Slots(ReadAlone(false))) forms[slot.first].insert(slot.second);
                        }
    SetPresentation(0, 0, 0, 0, 0, 0);
    for (const std::string& dir : dirs_) {
        ASSERT_EQ(api_.setPhotoPath(2, dir.c_str()), 0);
        for (int nameType : kNameTypes) {
            api_.setPhotoName(nameType);
            for (int photoType : kPhotoTypes) {
                api_.setPhotoType(photoType);
                forms["PhotoFileName"].insert(Slots(ReadAlone(false))["PhotoFileName"]);
            }
            std::string path;
            ReadAlone(true, &path);
            fingerprintPaths.insert(path);
        }
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(forms["Name"].size(), 1u);
    ASSERT_GT(forms["Born"].size(), 1u);
    // The files reads may leave: those the reads made one at a time named.
    std::set<std::string> allowedFiles;
    for (std::string path : forms["PhotoFileName"]) {
        path.resize(std::strlen(path.c_str()));
        if (!path.empty()) allowedFiles.insert(path);
    }
    allowedFiles.insert(fingerprintPaths.begin(), fingerprintPaths.end());

    const std::map<std::string, std::set<std::string>>& known = forms;  // read-only from here on
    // Two rounds: the first also lets the thread run-time take what it keeps for later threads,
    // so that the handle count after it is the one the second round must not exceed.
    long handlesAfterFirstRound = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Sim_ClearLog();
        std::atomic<int> readersLeft{kPlainReaders + kFingerprintReaders};
        std::mutex failuresMutex;
        std::vector<std::string> failures;
        auto fail = [&](const std::string& what) {
            std::lock_guard<std::mutex> guard(failuresMutex);
            if (failures.size() < 20) failures.push_back(what);
        };

        // Readers set an option now and then, and check each record they get.
        auto reader = [&](int index, bool fingerprint) {
            std::mt19937 random(1000u + 100u * static_cast<unsigned>(round) + static_cast<unsigned>(index));
            for (int i = 0; i < kReadsPerThread; ++i) {
                switch (random() % 4) {
                case 0: api_.setBornType(kBornTypes[random() % kBornTypes.size()]); break;
                case 1: api_.setPhotoType(kPhotoTypes[random() % kPhotoTypes.size()]); break;
                default: break;
                }
                IdentityRecord record;
                std::memset(&record, 0xA5, sizeof record);
                char path[300] = {};
                int result = fingerprint ? api_.readFPMsg(port_, 0, &record, path) : api_.readMsg(port_, 0, &record);
                std::ostringstream where;
                where << (fingerprint ? "fingerprint" : "plain") << " reader " << index << ", read " << i << ": ";
                if (result != 0) fail(where.str() + "result " + std::to_string(result));
                for (const auto& slot : Slots(record))
                    if (known.at(slot.first).count(slot.second) == 0) fail(where.str() + slot.first + " in no form of a whole read");
                if (fingerprint && fingerprintPaths.count(path) == 0) fail(where.str() + "fingerprint path " + path);
                if (!fingerprint && path[0] != 0) fail(where.str() + "path written by a plain read");
            }
            --readersLeft;
        };
        // The option changer and the photo folder changer run until the last reader is done.
        auto optionChanger = [&]() {
            std::mt19937 random(77u + static_cast<unsigned>(round));
            while (readersLeft > 0) {
                SetPresentation(kSexTypes[random() % kSexTypes.size()], kNationTypes[random() % kNationTypes.size()],
                                kBornTypes[random() % kBornTypes.size()], kBeginTypes[random() % kBeginTypes.size()],
                                kEndTypes[random() % kEndTypes.size()],
                                kLongTermTypes[random() % kLongTermTypes.size()]);
                std::this_thread::yield();
            }
        };
        auto folderChanger = [&]() {
            std::mt19937 random(78u + static_cast<unsigned>(round));
            while (readersLeft > 0) {
                if (api_.setPhotoPath(2, dirs_[random() % 2].c_str()) != 0) fail("photo folder refused");
                api_.setPhotoName(kNameTypes[random() % kNameTypes.size()]);
                std::this_thread::yield();
            }
        };

        std::vector<std::thread> threads;
        for (int i = 0; i < kPlainReaders; ++i) threads.emplace_back(reader, i, false);
        for (int i = 0; i < kFingerprintReaders; ++i) threads.emplace_back(reader, i, true);
        threads.emplace_back(optionChanger);
        threads.emplace_back(folderChanger);
        for (std::thread& t : threads) t.join();

        for (const std::string& failure : failures) ADD_FAILURE() << failure;

        // A plain read that overlapped a fingerprint read would have reached the reader in
        // fingerprint mode.
        int plain = 0, withFingerprint = 0;
        for (const std::string& line : kesto_test::SimCalls()) {
            if (line.rfind("SDT_ReadBaseMsg ", 0) == 0) ++plain;
            if (line.rfind("SDT_ReadBaseFPMsg ", 0) == 0) ++withFingerprint;
        }
        EXPECT_EQ(plain, kPlainReaders * kReadsPerThread);
        EXPECT_EQ(withFingerprint, kFingerprintReaders * kReadsPerThread);

        // No file beyond those the reads made one at a time named, and no handle left open.
        for (const std::string& dir : dirs_)
            for (const std::string& name : kesto_test::FolderEntries(dir))
                EXPECT_EQ(allowedFiles.count(dir + kesto_test::PathSeparator() + name), 1u) << name << " in " << dir;
        if (round == 0) {
            handlesAfterFirstRound = kesto_test::OpenHandleCount();
        } else {
            // Wine's thread pool may have started a worker during the round, which ends after
            // five idle seconds: a handle still open after eight is one the reads kept.
            long handles = kesto_test::OpenHandleCount();
            for (int wait = 0; wait < 160 && handles > handlesAfterFirstRound; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                handles = kesto_test::OpenHandleCount();
            }
            EXPECT_LE(handles, handlesAfterFirstRound + kHandleSlack);
        }
    }
}

}  // namespace
