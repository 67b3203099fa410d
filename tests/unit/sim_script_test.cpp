// The simulated reader's script and states: steps applied in order once due, each seen before
// the next; the reader unplugged and plugged back; a search that stops announcing a card once
// it was read; scripts refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/sdtapi.h"
#include "sim_control.h"
#include "support/sim_card.h"
#include "support/test_paths.h"

namespace {

// A search that finds a card answers 0x9F, not the 0x90 that opening, status, selecting and
// reading give on success, so a search result must be compared with kCardFound and never with kOk.
constexpr int kOk = 0x90;
constexpr int kNoReader = 0x01;
constexpr int kNotOpen = 0x02;
constexpr int kCardFound = 0x9F;
constexpr int kNoCard = 0x80;

// The Sim_ calls take no handle, so the simulator's state is shared by all tests in the process;
// it is reset on both sides so that no test inherits another's script, card or search mode. A
// reset reader already has a card on it, which tests that place none rely on.
class SimScript : public ::testing::Test {
protected:
    void SetUp() override { Sim_Reset(); }
    void TearDown() override { Sim_Reset(); }

    // Writes the script into the scratch folder and runs it.
    int Run(const std::string& text) {
        // Every run uses the same file name, so a test that runs several scripts keeps only the
        // latest on disk.
        std::string path = dir_.File("script.txt");
        kesto_test::WriteFile(path, text);
        return Sim_LoadScript(path.c_str());
    }

    // With 1 as the last argument the search works even when the port is closed, so tests need not
    // open it first.
    int Search() { return SDT_StartFindIDCard(1001, info_, 1); }

    // The text block's first character: the holder's name starts there.
    unsigned char FirstNameByte() {
        // Some tests call this only for its side effect: the read marks the card as read, which a
        // non-repeating search depends on. A failed read is recorded, but the test goes on.
        std::vector<unsigned char> text(512), photo(1024);
        unsigned int tl = 0, pl = 0;
        EXPECT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 1), kOk);
        return text[0];
    }

    kesto_test::ScratchDirectory dir_{"sim-script"};
    unsigned char info_[16] = {};
};

TEST_F(SimScript, DueStepsApplyOneAtATimeEachSeenBeforeTheNext) {
    // The name Z lets the reads below tell this card from the one present after the reset.
    std::string second = kesto_test::WriteCard(dir_, {{"name", "Z"}});
    ASSERT_EQ(Run("# all due at once\nat 0ms remove\nat 0ms place " + second + "\nat 0ms unplug\nat 0ms plug\n"
                  "at 0ms remove\n"), 0) << Sim_LastError();
    EXPECT_EQ(SDT_OpenPort(1001), kOk) << "the removal applies at the open";
    EXPECT_EQ(SDT_OpenPort(1001), kOk) << "an open does not see a card: no placement yet";
    EXPECT_EQ(Search(), kNoCard) << "the search sees the removal";
    EXPECT_EQ(Search(), kCardFound) << "and the placement applies at the next";
    EXPECT_EQ(FirstNameByte(), 'Z');
    EXPECT_EQ(SDT_GetSAMStatus(1001, 1), kOk) << "a reader call that is neither open nor search applies nothing";
    EXPECT_EQ(SDT_OpenPort(1001), kNoReader) << "unplugged";
    EXPECT_EQ(SDT_OpenPort(1001), kOk) << "plugged back";
    EXPECT_EQ(SDT_OpenPort(1001), kOk) << "an open does not see the card still on: no removal yet";
    // With 0 the status call does not open the port itself, so success here shows that the open
    // after the replug took effect.
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kOk);
    EXPECT_EQ(Search(), kCardFound) << "plugged back with its card still on, however late the search";
    EXPECT_EQ(FirstNameByte(), 'Z');
    EXPECT_EQ(Search(), kNoCard) << "the removal applies at the next search";
    EXPECT_EQ(Search(), kNoCard) << "the script has ended";
}

TEST_F(SimScript, StepsWaitForTheirTime) {
    std::string card = kesto_test::WriteCard(dir_, {});
    // 3600000 ms is 60 x 60 x 1000, far longer than a slow test run. The second search would apply
    // the placement if due times were ignored.
    ASSERT_EQ(Run("at 0ms remove\nat 3600000ms place " + card + "\n"), 0) << Sim_LastError();
    EXPECT_EQ(Search(), kNoCard);
    EXPECT_EQ(Search(), kNoCard) << "an hour away";
}

TEST_F(SimScript, UnpluggedReaderAnswersNowhereAndComesBackWithItsPortsClosed) {
    // Opened first, so that the closed port found after the replug can only come from the
    // unplugging.
    ASSERT_EQ(SDT_OpenPort(1001), kOk);
    Sim_Unplug();
    unsigned int rate = 0;
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kNoReader);
    EXPECT_EQ(SDT_GetCOMBaud(1, &rate), kNoReader);
    EXPECT_EQ(SDT_OpenPort(1001), kNoReader);
    EXPECT_EQ(Search(), kNoReader);
    Sim_Plug();
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kNotOpen);
    EXPECT_EQ(Search(), kCardFound) << "the card stayed on";
}

TEST_F(SimScript, SearchThatDoesNotRepeatAnnouncesEachPlacementUntilItIsRead) {
    Sim_SetSearchRepeats(0);
    EXPECT_EQ(Search(), kCardFound);
    EXPECT_EQ(Search(), kCardFound) << "not read yet";
    FirstNameByte();
    EXPECT_EQ(Search(), kNoCard) << "read, and still on the reader";
    EXPECT_EQ(SDT_SelectIDCard(1001, info_, 1), kOk) << "it can still be selected and read";
    FirstNameByte();
    Sim_Unplug();
    Sim_Plug();
    EXPECT_EQ(Search(), kCardFound) << "a reader that was off announces it afresh";
    FirstNameByte();
    // The card has just been read, so only a new placement can make the next search announce it.
    Sim_RemoveCard();
    ASSERT_EQ(Sim_LoadCard(kesto_test::SampleCardPath().c_str()), 0) << Sim_LastError();
    EXPECT_EQ(Search(), kCardFound) << "placed again";

    Sim_SetSearchRepeats(1);
    FirstNameByte();
    EXPECT_EQ(Search(), kCardFound) << "a repeating search announces it after the read";
    ASSERT_EQ(Run("search once\n"), 0);
    FirstNameByte();
    EXPECT_EQ(Search(), kNoCard) << "set by the script";
}

TEST_F(SimScript, ScriptsAreRefusedWholeWithTheLineAndReason) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"at 5 remove\n", "line 2: not a time in milliseconds (e.g. 250ms): 5"},
        {"at -5ms remove\n", "line 2: not a time in milliseconds"},
        {"\n# fine\nat 100ms fly\n", "line 4: unknown action 'fly'"},
        {"at 100ms place\n", "line 2: 'place' needs a card fixture"},
        {"at 100ms remove now\n", "line 2: 'remove' takes no argument"},
        {"at 200ms remove\nat 100ms plug\n", "line 3: earlier than the line before"},
        {"search twice\n", "line 2: expected 'search once' or 'search repeat'"},
        {"remove\n", "line 2: expected 'at TIMEms ACTION'"},
        {"at 0ms place missing.txt\n", "line 2: "},
    };
    // Each after a line that would make the search stop repeating, had the script been taken.
    for (const auto& c : cases) {
        Sim_SetSearchRepeats(1);
        EXPECT_EQ(Run(std::string("search once\n") + c.text), -1) << c.text;
        EXPECT_NE(std::string(Sim_LastError()).find(c.message), std::string::npos) << c.text << Sim_LastError();
        // The search tells the two modes apart only after a read: had "search once" been kept from
        // the refused script, it would now report no card.
        FirstNameByte();
        EXPECT_EQ(Search(), kCardFound) << "a refused script changes nothing: " << c.text;
    }
    EXPECT_EQ(Sim_LoadScript(nullptr), -1);
}

}  // namespace
