// The reader pass-through exports and discovery, through the built library and the simulator.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim_control.h"
#include "support/loaded_library.h"
#include "support/sim_card.h"
#include "support/sim_log.h"

namespace {

using kesto_test::LoadedLibrary;
using kesto_test::SimCalls;
using Lines = std::vector<std::string>;

// Fixture with a freshly loaded library and a scratch folder for each test. The simulator is reset
// before and after the body, so a forced status or a logged call from one test can't alter the
// next one's counts.
class ReaderAccess : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
    }
    void TearDown() override { Sim_Reset(); }

    // The sample card served on exactly these ports.
    void ServeOn(const std::string& ports) { kesto_test::LoadCard(dir_, {{"ports", ports}}); }

    LoadedLibrary lib_;
    kesto_test::ScratchDirectory dir_{"reader"};
};

// Each pass-through export with the reader function it forwards to.
struct PassThrough {
    // Serves twice: as the key for forcing a status and as the first word expected in the
    // simulator's log line.
    const char* reader;
    std::function<int(const LoadedLibrary&)> call;
};

// The buffers are static so that the captureless lambdas can name them and the pointers stay valid
// after this function returns. Kesto_StartFindIDCard is left out because it folds a different
// status into 0; it has its own test below.
std::vector<PassThrough> AllPassThroughs() {
    static unsigned char bytes[1024];
    static char text[128];
    static unsigned int a, b, c;
    return {
        {"SDT_OpenPort", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_OpenPort)(1001); }},
        {"SDT_ClosePort", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_ClosePort)(1001); }},
        {"SDT_GetCOMBaud", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_GetCOMBaud)(1001, &a); }},
        {"SDT_SetCOMBaud", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_SetCOMBaud)(1001, 1, 2); }},
        {"SDT_SetMaxRFByte", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_SetMaxRFByte)(1001, 80, 0); }},
        {"SDT_ResetSAM", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_ResetSAM)(1001, 0); }},
        {"SDT_GetSAMStatus", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_GetSAMStatus)(1001, 0); }},
        {"SDT_GetSAMID", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_GetSAMID)(1001, bytes, 0); }},
        {"SDT_GetSAMIDToStr", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_GetSAMIDToStr)(1001, text, 0); }},
        {"SDT_SelectIDCard", [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_SelectIDCard)(1001, bytes, 0); }},
        {"SDT_ReadBaseMsg",
         [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_ReadBaseMsg)(1001, bytes, &a, bytes, &b, 0); }},
        {"SDT_ReadBaseMsgToFile",
         [](const LoadedLibrary& l) {
             return KESTO_FN(l, Kesto_ReadBaseMsgToFile)(1001, "t.bin", &a, "p.bin", &b, 0);
         }},
        {"SDT_ReadNewAppMsg",
         [](const LoadedLibrary& l) { return KESTO_FN(l, Kesto_ReadNewAppMsg)(1001, bytes, &a, 0); }},
        {"SDT_ReadBaseFPMsg",
         [](const LoadedLibrary& l) {
             return KESTO_FN(l, Kesto_ReadBaseFPMsg)(1001, bytes, &a, bytes, &b, bytes, &c, 0);
         }},
        {"SDT_ReadBaseFPMsgToFile",
         [](const LoadedLibrary& l) {
             return KESTO_FN(l, Kesto_ReadBaseFPMsgToFile)(1001, "t.bin", &a, "p.bin", &b, "f.bin", &c, 0);
         }},
    };
}

// Tries six statuses on each export: 0x90 becomes 0, while 0x9F, 0x80, 1 and -5 come back as they
// are. A reader status of 0 also comes back as 0, so a caller can't tell it from 0x90.
TEST_F(ReaderAccess, PassThroughFoldsOnlyItsOwnSuccessStatusIntoZero) {
    struct Fold {
        int reader;
        int result;
    };
    const Fold folds[] = {{0x90, 0}, {0x9F, 0x9F}, {0, 0}, {0x80, 0x80}, {0x01, 0x01}, {-5, -5}};
    for (const PassThrough& p : AllPassThroughs()) {
        for (const Fold& f : folds) {
            // Must come before the status is forced, since a reset drops forced statuses. It also
            // empties the log, which the count of exactly one call below relies on.
            Sim_Reset();
            // Port -1 forces the status whatever port is passed; the calls here use 1001.
            Sim_ForceStatus(p.reader, -1, f.reader);
            EXPECT_EQ(p.call(lib_), f.result) << p.reader << " reporting " << f.reader;
            ASSERT_EQ(SimCalls().size(), 1u) << p.reader;
            // The space ends the function name. Without it, a call wrongly forwarded to
            // SDT_GetSAMIDToStr would still match SDT_GetSAMID, and SDT_ReadBaseMsgToFile would
            // match SDT_ReadBaseMsg.
            EXPECT_EQ(SimCalls()[0].rfind(p.reader + std::string(" "), 0), 0u) << SimCalls()[0];
        }
    }
}

// The fold here is the reverse of the other exports': 0x9F becomes 0, and 0x90 comes back
// unchanged as 144.
TEST_F(ReaderAccess, StartFindIDCardTakesCardFoundAsSuccessAndPassesOkThrough) {
    auto startFind = KESTO_FN(lib_, Kesto_StartFindIDCard);
    unsigned char info[16];
    const int folds[][2] = {{0x9F, 0}, {0x90, 144}, {0, 0}, {0x80, 0x80}};
    for (const auto& f : folds) {
        Sim_ForceStatus("SDT_StartFindIDCard", -1, f[0]);
        EXPECT_EQ(startFind(1001, info, 0), f[1]) << "reader status " << f[0];
    }
}

// Uses a negative port, out-of-the-way numbers and null pointers to show that the library neither
// checks nor replaces arguments. The forced 0x90 keeps the results independent of what the
// simulator thinks of such values.
TEST_F(ReaderAccess, ArgumentsReachTheReaderUnchangedInOrder) {
    Sim_ForceStatus("SDT_SetMaxRFByte", -1, 0x90);
    Sim_ForceStatus("SDT_ReadBaseMsg", -1, 0x90);
    EXPECT_EQ(KESTO_FN(lib_, Kesto_SetMaxRFByte)(-7, 123456, 99), 0);
    EXPECT_EQ(KESTO_FN(lib_, Kesto_ReadBaseMsg)(5, nullptr, nullptr, nullptr, nullptr, -1), 0);
    EXPECT_EQ(SimCalls(), (Lines{"SDT_SetMaxRFByte -7 123456 99", "SDT_ReadBaseMsg 5 null null null null -1"}));
}

TEST_F(ReaderAccess, BaudRateIsRememberedOnlyOnReaderSuccess) {
    ServeOn("2");
    auto getBaud = KESTO_FN(lib_, Kesto_GetCOMBaud);
    auto setBaud = KESTO_FN(lib_, Kesto_SetCOMBaud);
    auto find = KESTO_FN(lib_, Kesto_FindReader);
    // Discovery sets again the rate the library holds when the reader writes none.
    auto rateDiscoveryUses = [&]() {
        // With writes off, the reader's rate query leaves the library's variable as it was, so the
        // rate that discovery then sets is the remembered one and not one just read.
        Sim_SetBaudWrites(0);
        Sim_ClearLog();
        EXPECT_EQ(find(), 2);
        // Writes go back on before returning, because the test's own getBaud call needs the reader
        // to deliver a rate.
        Sim_SetBaudWrites(1);
        // The prefix "SDT_SetCOMBaud 2 " is 17 characters long, so substr(17) leaves just the two
        // rates, such as "9600 9600".
        for (const std::string& call : SimCalls())
            if (call.rfind("SDT_SetCOMBaud 2 ", 0) == 0) return call.substr(17);
        // Differs from "0 0", so a search that set no rate can't pass for one that set zero.
        return std::string("none");
    };

    EXPECT_EQ(rateDiscoveryUses(), "0 0");  // nothing remembered at load

    unsigned int rate = 0;
    ASSERT_EQ(getBaud(2, &rate), 0);
    // A rate of 0 would make the next check look the same as nothing remembered.
    EXPECT_NE(rate, 0u);
    EXPECT_EQ(rateDiscoveryUses(), std::to_string(rate) + " " + std::to_string(rate));

    // The last argument is the one remembered: after (rate, 9600) discovery uses 9600 for both
    // values.
    ASSERT_EQ(setBaud(2, rate, 9600), 0);
    EXPECT_EQ(rateDiscoveryUses(), "9600 9600");

    // A status of 0 comes back as 0 but is not success: nothing is remembered.
    Sim_ForceStatus("SDT_SetCOMBaud", 2, 0);
    EXPECT_EQ(setBaud(2, 9600, 57600), 0);
    Sim_ForceStatus("SDT_GetCOMBaud", 2, 0x01);
    EXPECT_EQ(getBaud(2, &rate), 0x01);
    // Removes the two forced statuses so that discovery can succeed on port 2 again. The
    // remembered rate lives in the library, so a simulator reset leaves it at 9600.
    Sim_Reset();
    ServeOn("2");
    EXPECT_EQ(rateDiscoveryUses(), "9600 9600");

    lib_.Reload();
    // The old pointer belongs to the previous load. The lambda captured find by reference, so it
    // calls the new one.
    find = KESTO_FN(lib_, Kesto_FindReader);
    EXPECT_EQ(rateDiscoveryUses(), "0 0");  // a fresh load starts from zero again
}

// Log lines of a USB search over ports that don't open, both ends included. A failed open costs
// one call, with no status query or close after it.
Lines UsbMisses(int from, int to) {
    Lines calls;
    for (int p = from; p <= to; ++p) calls.push_back("SDT_OpenPort " + std::to_string(p));
    return calls;
}

// The serial counterpart: a port whose rate query fails costs that one call. The log writes "ptr"
// for a non-null pointer and "null" for a null one.
Lines SerialMisses(int from, int to) {
    Lines calls;
    for (int p = from; p <= to; ++p) calls.push_back("SDT_GetCOMBaud " + std::to_string(p) + " ptr");
    return calls;
}

Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ReaderAccess, FindReaderTakesTheFirstUsbPortBeforeAnySerialPort) {
    ServeOn("2, 1003");
    EXPECT_EQ(KESTO_FN(lib_, Kesto_FindReader)(), 1003);
    // Comparing the whole log also proves that serial port 2, though served, was not touched, and
    // that discovery closes the port it reports.
    EXPECT_EQ(SimCalls(), Concat(UsbMisses(1001, 1002),
                                 {"SDT_OpenPort 1003", "SDT_GetSAMStatus 1003 0", "SDT_ClosePort 1003"}));
}

TEST_F(ReaderAccess, SerialReaderIsFoundOnlyByTheFullSearch) {
    ServeOn("5");
    EXPECT_EQ(KESTO_FN(lib_, Kesto_FindUSBReader)(), 0);
    EXPECT_EQ(SimCalls(), UsbMisses(1001, 1016));

    Sim_ClearLog();
    EXPECT_EQ(KESTO_FN(lib_, Kesto_FindReader)(), 5);
    Lines calls = SimCalls();
    // 16 USB misses, 4 serial misses on ports 1 to 4, then query, set and close on port 5: 23
    // calls.
    ASSERT_EQ(calls.size(), 16u + 4u + 3u);
    calls.erase(calls.begin(), calls.begin() + 16);
    ASSERT_EQ(Lines(calls.begin(), calls.begin() + 4), SerialMisses(1, 4));
    EXPECT_EQ(calls[4], "SDT_GetCOMBaud 5 ptr");
    // Only the start is compared, as the rates that follow are the simulator's choice.
    EXPECT_EQ(calls[5].rfind("SDT_SetCOMBaud 5 ", 0), 0u);
    EXPECT_EQ(calls[6], "SDT_ClosePort 5");
}

TEST_F(ReaderAccess, FailedProbesMoveTheSearchOnAndCloseOnlyWhatAnswered) {
    ServeOn("1001, 1002, 3, 4");
    Sim_ForceStatus("SDT_GetSAMStatus", 1001, 0x01);  // opens, but the module does not answer
    EXPECT_EQ(KESTO_FN(lib_, Kesto_FindUSBReader)(), 1002);
    EXPECT_EQ(SimCalls(), (Lines{"SDT_OpenPort 1001", "SDT_GetSAMStatus 1001 0", "SDT_ClosePort 1001",
                                 "SDT_OpenPort 1002", "SDT_GetSAMStatus 1002 0", "SDT_ClosePort 1002"}));

    Sim_Reset();
    ServeOn("3, 4");
    Sim_ForceStatus("SDT_SetCOMBaud", 3, 0x01);  // rate read, but not set: closed, search goes on
    EXPECT_EQ(KESTO_FN(lib_, Kesto_FindReader)(), 4);
    Lines serial = SimCalls();
    serial.erase(serial.begin(), serial.begin() + 16);
    // Ports 1 and 2 miss with one call each; ports 3 and 4 take three each. Entries 3 and 6 are
    // the rate settings, left unchecked here because they carry rates.
    ASSERT_EQ(serial.size(), 2u + 3u + 3u);
    EXPECT_EQ(Lines(serial.begin(), serial.begin() + 2), SerialMisses(1, 2));
    EXPECT_EQ(serial[2], "SDT_GetCOMBaud 3 ptr");
    EXPECT_EQ(serial[4], "SDT_ClosePort 3");
    EXPECT_EQ(serial[5], "SDT_GetCOMBaud 4 ptr");
    EXPECT_EQ(serial[7], "SDT_ClosePort 4");
}

// The forced port is one the card is not served on, so it can be found only if 0 counts as good.
// In the serial half, port 16 is the fallback: were 0 a failure, the search would pass 9 and
// return 16.
TEST_F(ReaderAccess, StatusZeroCountsAsGoodAtEveryProbe) {
    ServeOn("1");
    Sim_ForceStatus("SDT_OpenPort", 1007, 0);
    Sim_ForceStatus("SDT_GetSAMStatus", 1007, 0);
    EXPECT_EQ(KESTO_FN(lib_, Kesto_FindUSBReader)(), 1007);

    Sim_Reset();
    ServeOn("16");
    Sim_ForceStatus("SDT_GetCOMBaud", 9, 0);
    Sim_ForceStatus("SDT_SetCOMBaud", 9, 0);
    EXPECT_EQ(KESTO_FN(lib_, Kesto_FindReader)(), 9);
}

// 32 probes and no close, since nothing answered.
TEST_F(ReaderAccess, NoReaderAnywhereFindsNothing) {
    Sim_ForceStatus("SDT_OpenPort", -1, 0x01);
    Sim_ForceStatus("SDT_GetCOMBaud", -1, 0x01);
    EXPECT_EQ(KESTO_FN(lib_, Kesto_FindReader)(), 0);
    EXPECT_EQ(SimCalls(), Concat(UsbMisses(1001, 1016), SerialMisses(1, 16)));
}

TEST_F(ReaderAccess, ConcurrentCallersGetWholeCallsOneAtATime) {
    ServeOn("1003");
    auto findUsb = KESTO_FN(lib_, Kesto_FindUSBReader);
    auto getBaud = KESTO_FN(lib_, Kesto_GetCOMBaud);
    const int kThreads = 4, kRounds = 25;
    std::vector<std::thread> threads;
    // Each thread writes only its own slots, thread 2 in round 3 using index 53, so no lock is
    // needed. The -1 shows up any slot left unwritten.
    std::vector<int> found(kThreads * kRounds, -1);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t]() {
            for (int r = 0; r < kRounds; ++r) {
                unsigned int rate = 0;
                // The result doesn't matter; the query is there to give the other threads'
                // searches something to be interrupted by.
                getBaud(1003, &rate);
                found[t * kRounds + r] = findUsb();
            }
        });
    for (std::thread& t : threads) t.join();
    for (int port : found) EXPECT_EQ(port, 1003);

    // Every search's five calls stand together in the log; a rate query only between searches.
    const Lines one = Concat(UsbMisses(1001, 1002),
                             {"SDT_OpenPort 1003", "SDT_GetSAMStatus 1003 0", "SDT_ClosePort 1003"});
    std::size_t inSearch = 0, queries = 0, searches = 0;
    for (const std::string& call : SimCalls()) {
        if (call == "SDT_GetCOMBaud 1003 ptr") {
            ASSERT_EQ(inSearch, 0u) << "a rate query inside a search";
            ++queries;
            continue;
        }
        // inSearch is the position within the expected five calls. Two interleaved searches would
        // repeat or skip a position and fail here; after the fifth call it wraps to 0.
        ASSERT_EQ(call, one[inSearch]);
        if (++inSearch == one.size()) inSearch = 0, ++searches;
    }
    EXPECT_EQ(queries, std::size_t(kThreads * kRounds));
    EXPECT_EQ(searches, std::size_t(kThreads * kRounds));
}

}  // namespace
