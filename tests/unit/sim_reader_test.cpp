// The simulated reader's behaviour: ports, open flags, card, areas and lengths, forced
// statuses, the call log, reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/sdtapi.h"
#include "sim_control.h"
#include "support/sim_card.h"
#include "support/sim_log.h"
#include "support/test_paths.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The call log prints statuses in decimal: 0x90 shows up there as 144, 0x21 as 33 and 0x01 as 1.
constexpr int kOk = 0x90;
constexpr int kNoReader = 0x01;
constexpr int kNotOpen = 0x02;
constexpr int kBadArgument = 0x21;
constexpr int kFileWrite = 0x22;

std::string SampleFile(const std::string& name) {
    return kesto_test::ProgramDirectory() + kesto_test::PathSeparator() + "sample-card" +
           kesto_test::PathSeparator() + name;
}

// Turns a file's contents into the type used for the message areas, so that the two can be
// compared directly.
Bytes FileBytes(const std::string& path) {
    std::string s = kesto_test::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// Sim_GetLog returns the full length whatever the buffer size, so a first call without a buffer
// gives the size to allocate. The extra byte takes the terminating zero and is removed again.
std::string Log() {
    std::string text(static_cast<std::size_t>(Sim_GetLog(nullptr, 0)) + 1, '\0');
    Sim_GetLog(&text[0], static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

// The simulated reader's state lives outside the fixture object, so it is reset on both sides of a
// test; otherwise open ports or forced statuses would carry over.
class SimReader : public ::testing::Test {
protected:
    void SetUp() override { Sim_Reset(); }
    void TearDown() override { Sim_Reset(); }

    kesto_test::ScratchDirectory dir_{"sim-reader"};
};

TEST_F(SimReader, PortsAnswerOnlyWhereTheFixtureServesAndOpenFlagZeroNeedsAnOpenPort) {
    // The sample card is served on USB port 1001 and serial port 1.
    EXPECT_EQ(SDT_OpenPort(1002), kNoReader);
    // A nonzero open flag does not help on a port that the card does not list: the answer is still
    // "no reader", not "not open".
    EXPECT_EQ(SDT_GetSAMStatus(1002, 1), kNoReader);
    EXPECT_EQ(SDT_ClosePort(2), kNoReader);

    // With flag 0 the call relies on an earlier SDT_OpenPort. The lines that follow check this
    // before opening, after a call that opened the port for itself, and after closing.
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kNotOpen);
    EXPECT_EQ(SDT_GetSAMStatus(1001, 1), kOk) << "a nonzero open flag opens and closes the port itself";
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kNotOpen) << "and leaves it closed";
    EXPECT_EQ(SDT_OpenPort(1001), kOk);
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kOk);
    EXPECT_EQ(SDT_ResetSAM(1001, 0), kOk);
    EXPECT_EQ(SDT_SetMaxRFByte(1001, 80, 0), kOk);
    EXPECT_EQ(SDT_ClosePort(1001), kOk);
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kNotOpen);
    EXPECT_EQ(SDT_ClosePort(1001), kOk) << "closing a closed port is harmless";
}

TEST_F(SimReader, SerialRateCallsWorkWithoutAnOpenPort) {
    // A value that is no real rate, so the check below proves that the call wrote to it.
    unsigned int rate = 7;
    EXPECT_EQ(SDT_GetCOMBaud(1, &rate), kOk);
    EXPECT_EQ(rate, 115200u);
    EXPECT_EQ(SDT_SetCOMBaud(1, rate, rate), kOk);
    EXPECT_EQ(SDT_ClosePort(1), kOk);

    // The second argument is the rate in force and the third the new one; reading it back gives
    // 9600.
    EXPECT_EQ(SDT_SetCOMBaud(1, 115200, 9600), kOk);
    EXPECT_EQ(SDT_GetCOMBaud(1, &rate), kOk);
    EXPECT_EQ(rate, 9600u) << "the new rate stays in force";
    // A new rate outside the supported ones is refused.
    EXPECT_EQ(SDT_SetCOMBaud(1, 9600, 1234), kBadArgument);
    EXPECT_EQ(SDT_SetCOMBaud(1, 0, 0), kOk) << "no change asked, nothing to refuse";

    EXPECT_EQ(SDT_GetCOMBaud(1001, &rate), kBadArgument) << "a USB port has no line rate";
    EXPECT_EQ(SDT_SetCOMBaud(1001, 9600, 9600), kBadArgument);
    EXPECT_EQ(SDT_GetCOMBaud(1, nullptr), kBadArgument);

    // Switches off only the writing of the result: the call still reports success, and the
    // caller's variable keeps its 7.
    Sim_SetBaudWrites(0);
    rate = 7;
    EXPECT_EQ(SDT_GetCOMBaud(1, &rate), kOk);
    EXPECT_EQ(rate, 7u) << "success reported, nothing written";

    // The line rate belongs to the fixture too: this card starts at 38400 and is served on serial
    // port 3.
    kesto_test::LoadCard(dir_, {{"baud", "38400"}, {"ports", "3"}});
    Sim_SetBaudWrites(1);
    EXPECT_EQ(SDT_GetCOMBaud(3, &rate), kOk);
    EXPECT_EQ(rate, 38400u);
}

TEST_F(SimReader, CardSearchSelectionAndReadsNeedTheCard) {
    unsigned char info[16] = {};
    Bytes text(512), photo(1024);
    unsigned int tl = 0, pl = 0;
    // Search and selection have success codes of their own: 0x9F for a card found, 0x90 for one
    // selected. Without a card the search gives 0x80, the selection 0x81 and the read 0x41.
    EXPECT_EQ(SDT_StartFindIDCard(1001, info, 1), 0x9F);
    EXPECT_EQ(SDT_SelectIDCard(1001, info, 1), kOk);
    Sim_RemoveCard();
    EXPECT_EQ(SDT_GetSAMStatus(1001, 1), kOk) << "the reader still answers";
    EXPECT_EQ(SDT_StartFindIDCard(1001, info, 1), 0x80);
    EXPECT_EQ(SDT_SelectIDCard(1001, info, 1), 0x81);
    EXPECT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 1), 0x41);
    ASSERT_EQ(Sim_LoadCard(kesto_test::SampleCardPath().c_str()), 0) << Sim_LastError();
    EXPECT_EQ(SDT_StartFindIDCard(1001, info, 1), 0x9F) << "loading a fixture puts a card on the reader";
}

TEST_F(SimReader, SecurityModuleIdComesAsBytesAndAsText) {
    unsigned char id[20];
    // Filling with 0xEE, a value not in the expected id, makes a write past the 16 bytes visible
    // in id[16].
    std::memset(id, 0xEE, sizeof id);
    ASSERT_EQ(SDT_GetSAMID(1001, id, 1), kOk);
    const unsigned char expected[16] = {0x53, 0x49, 0x4D, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x2A};
    EXPECT_EQ(std::memcmp(id, expected, 16), 0);
    EXPECT_EQ(id[16], 0xEE) << "16 bytes, no more";

    char textId[40];
    std::memset(textId, 'z', sizeof textId);
    ASSERT_EQ(SDT_GetSAMIDToStr(1001, textId, 1), kOk);
    // Each byte becomes two hex digits in the order of the byte form, 53 49 4D 01 and so on, 32
    // digits in all.
    EXPECT_STREQ(textId, "53494D0100000001000000000000002A");
    // The digits take indexes 0 to 31 and the terminating zero 32, so index 33 is the first that
    // must stay untouched.
    EXPECT_EQ(textId[33], 'z');
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, nullptr, 1), kBadArgument);
}

TEST_F(SimReader, BaseMessageFillsBothAreasWithinTheirSizes) {
    // The areas are 512 and 1024 bytes; the buffers are 88 and 76 bytes longer, and those tails
    // must still hold 0xEE after the call.
    Bytes text(600, 0xEE), photo(1100, 0xEE);
    unsigned int tl = 0, pl = 0;
    ASSERT_EQ(SDT_OpenPort(1001), kOk);
    ASSERT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 0), kOk);
    EXPECT_EQ(tl, 256u);
    EXPECT_EQ(pl, 1024u);
    // The reported text length is 256, yet the call fills the whole 512-byte area, with zeros
    // after the text. A caller's buffer must therefore have the full area size, whatever length
    // comes back.
    EXPECT_EQ(Bytes(text.begin() + 256, text.begin() + 512), Bytes(256, 0));
    EXPECT_EQ(Bytes(text.begin() + 512, text.end()), Bytes(88, 0xEE));
    EXPECT_EQ(std::memcmp(photo.data(), "KSPH", 4), 0);
    EXPECT_EQ(Bytes(photo.begin() + 1024, photo.end()), Bytes(76, 0xEE));

    // A null area or length is refused, and nothing is written.
    EXPECT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, nullptr, &pl, 0), kBadArgument);
    EXPECT_EQ(SDT_ReadBaseMsg(1001, text.data(), nullptr, photo.data(), &pl, 0), kBadArgument);
}

// A forced length changes only the number reported, not the bytes delivered, so callers can be
// tested against lengths that are too short, zero or larger than the area.
TEST_F(SimReader, ForcedLengthsAreReportedWhileTheBytesStayInTheArea) {
    Bytes text(512), photo(1100, 0xEE), realPhoto(1024), fp(1100, 0xEE);
    unsigned int tl = 0, pl = 0, fl = 0;
    // An unforced read supplies the photo that the cases below are compared with.
    ASSERT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, realPhoto.data(), &pl, 1), kOk);

    // which and length are what is forced; the other three are the lengths expected from the read,
    // of which only the forced one departs from 256, 1024 and 1024.
    struct Case {
        const char* which;
        int length;
        unsigned int text, photo, fingerprint;
    };
    const Case cases[] = {
        {"photo", 500, 256, 500, 1024},    {"photo", 5000, 256, 5000, 1024}, {"text", 100, 100, 1024, 1024},
        {"fingerprint", 0, 256, 1024, 0}, {"fingerprint", 4096, 256, 1024, 4096},
    };
    for (const Case& c : cases) {
        // Removes the length forced by the previous case; otherwise a photo length of 5000 would
        // still be reported in the "text" case.
        Sim_Reset();
        Sim_ForceLength(c.which, c.length);
        // Refilling both buffers keeps bytes from the previous case from passing as freshly
        // written ones.
        std::fill(photo.begin(), photo.end(), 0xEE);
        std::fill(fp.begin(), fp.end(), 0xEE);
        ASSERT_EQ(SDT_ReadBaseFPMsg(1001, text.data(), &tl, photo.data(), &pl, fp.data(), &fl, 1), kOk);
        EXPECT_EQ(tl, c.text) << c.which << " " << c.length;
        EXPECT_EQ(pl, c.photo) << c.which << " " << c.length;
        EXPECT_EQ(fl, c.fingerprint) << c.which << " " << c.length;
        EXPECT_EQ(Bytes(photo.begin(), photo.begin() + 1024), realPhoto) << "the whole photo, whatever is reported";
        EXPECT_EQ(Bytes(photo.begin() + 1024, photo.end()), Bytes(76, 0xEE));
        EXPECT_EQ(Bytes(fp.begin() + 1024, fp.end()), Bytes(76, 0xEE));
    }
    Sim_ForceLength("photo", -1);
    ASSERT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 1), kOk);
    EXPECT_EQ(pl, 1024u) << "-1 goes back to the real length";
}

TEST_F(SimReader, FingerprintAreaHoldsTheCardsDataOrZerosWithLengthZero) {
    Bytes text(512), photo(1024), fp(1024, 0xEE);
    unsigned int tl = 0, pl = 0, fl = 77;
    ASSERT_EQ(SDT_ReadBaseFPMsg(1001, text.data(), &tl, photo.data(), &pl, fp.data(), &fl, 1), kOk);
    EXPECT_EQ(fl, 1024u);
    EXPECT_EQ(fp, FileBytes(SampleFile("fingerprint.bin")));
    // The file comparison alone would also hold for an area of zeros, so the first two bytes are
    // checked as well.
    EXPECT_NE(fp[0], 0);
    EXPECT_NE(fp[1], 0);

    // An empty fingerprint entry means a card without one: the read still succeeds, with length 0
    // and a zeroed area.
    kesto_test::LoadCard(dir_, {{"fingerprint", ""}});
    std::fill(fp.begin(), fp.end(), 0xEE);
    ASSERT_EQ(SDT_ReadBaseFPMsg(1001, text.data(), &tl, photo.data(), &pl, fp.data(), &fl, 1), kOk);
    EXPECT_EQ(fl, 0u);
    EXPECT_EQ(fp, Bytes(1024, 0));

    // Three bytes show the difference between data and area: the length is 3, and the other 1021
    // bytes are zeros that replace the 0xEE filling.
    kesto_test::WriteFile(dir_.File("short.bin"), std::string("\x05\x06\x07", 3));
    kesto_test::LoadCard(dir_, {{"fingerprint", "short.bin"}});
    std::fill(fp.begin(), fp.end(), 0xEE);
    ASSERT_EQ(SDT_ReadBaseFPMsg(1001, text.data(), &tl, photo.data(), &pl, fp.data(), &fl, 1), kOk);
    EXPECT_EQ(fl, 3u);
    Bytes expected(1024, 0);
    expected[0] = 5, expected[1] = 6, expected[2] = 7;
    EXPECT_EQ(fp, expected);
}

TEST_F(SimReader, ToFileVariantsWriteTheReportedBytes) {
    Bytes text(512), photo(1024), fp(1024);
    unsigned int tl = 0, pl = 0, fl = 0;
    // The read into memory is the reference for the files written below.
    ASSERT_EQ(SDT_ReadBaseFPMsg(1001, text.data(), &tl, photo.data(), &pl, fp.data(), &fl, 1), kOk);

    std::string t = dir_.File("t.bin"), p = dir_.File("p.bin"), f = dir_.File("f.bin");
    unsigned int a = 0, b = 0, c = 0;
    ASSERT_EQ(SDT_ReadBaseFPMsgToFile(1001, t.c_str(), &a, p.c_str(), &b, f.c_str(), &c, 1), kOk);
    // The text file ends at the reported 256 bytes and leaves out the zeros that fill the rest of
    // the area in memory.
    EXPECT_EQ(FileBytes(t), Bytes(text.begin(), text.begin() + 256));
    EXPECT_EQ(FileBytes(p), photo);
    EXPECT_EQ(FileBytes(f), fp);
    EXPECT_EQ(a, 256u);
    EXPECT_EQ(b, 1024u);
    EXPECT_EQ(c, 1024u);

    // Here a forced length does cut the data: the file gets 10 bytes, whereas the read into memory
    // still delivers the whole photo.
    Sim_ForceLength("photo", 10);
    ASSERT_EQ(SDT_ReadBaseMsgToFile(1001, t.c_str(), &a, p.c_str(), &b, 1), kOk);
    EXPECT_EQ(FileBytes(p), Bytes(photo.begin(), photo.begin() + 10));
    EXPECT_EQ(b, 10u);

    // The folder does not exist, so the file cannot be created. This gives the write error 0x22,
    // while a null name is refused as a bad argument, 0x21.
    std::string nowhere = dir_.File("no-such-folder") + kesto_test::PathSeparator() + "t.bin";
    EXPECT_EQ(SDT_ReadBaseMsgToFile(1001, nowhere.c_str(), &a, p.c_str(), &b, 1), kFileWrite);
    EXPECT_EQ(SDT_ReadBaseMsgToFile(1001, nullptr, &a, p.c_str(), &b, 1), kBadArgument);
}

TEST_F(SimReader, AppendedMessageComesFromTheFixtureOrIsAbsent) {
    unsigned char message[80];
    // Starts at 99 so that the check for 0 shows the length being set even when there is no
    // appended message.
    unsigned int length = 99;
    EXPECT_EQ(SDT_ReadNewAppMsg(1001, message, &length, 1), 0x91);
    EXPECT_EQ(length, 0u);

    kesto_test::LoadCard(dir_, {{"new_address", "AB"}});
    std::memset(message, 0xEE, sizeof message);
    EXPECT_EQ(SDT_ReadNewAppMsg(1001, message, &length, 1), kOk);
    // 70 bytes are 35 characters of two bytes, low byte first. "AB" takes offsets 0 to 3, spaces
    // fill the rest from offset 4, and offset 69 is the high byte of the last space.
    EXPECT_EQ(length, 70u);
    EXPECT_EQ(message[0], 'A');
    EXPECT_EQ(message[1], 0);
    EXPECT_EQ(message[2], 'B');
    EXPECT_EQ(message[4], ' ');
    EXPECT_EQ(message[69], 0);
    EXPECT_EQ(message[70], 0xEE);
}

// The raw bytes take the place of the whole 512-byte area: what follows the three given bytes is
// zero, with nothing left of the card's text. A null pointer with size 0 ends the replacement.
TEST_F(SimReader, RawTextAreaReplacesTheCardsText) {
    const unsigned char raw[3] = {1, 2, 3};
    Sim_SetRawTextArea(raw, 3);
    Bytes text(512, 0xEE), photo(1024);
    unsigned int tl = 0, pl = 0;
    ASSERT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 1), kOk);
    Bytes expected(512, 0);
    expected[0] = 1, expected[1] = 2, expected[2] = 3;
    EXPECT_EQ(text, expected);
    Sim_SetRawTextArea(nullptr, 0);
    ASSERT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 1), kOk);
    EXPECT_EQ(text[0], 0x97) << "back to the card's text (林 is U+6797)";
}

TEST_F(SimReader, ForcedStatusReplacesTheWorkOnThatPortOnly) {
    Bytes text(512, 0xEE), photo(1024, 0xEE);
    unsigned int tl = 5, pl = 5;
    // A forced status is returned before any work is done, so even a success on this port leaves
    // buffers and lengths as they were.
    Sim_ForceStatus("SDT_ReadBaseMsg", 1005, kOk);  // a port nobody serves
    EXPECT_EQ(SDT_ReadBaseMsg(1005, text.data(), &tl, photo.data(), &pl, 1), kOk);
    EXPECT_EQ(text, Bytes(512, 0xEE)) << "nothing written";
    EXPECT_EQ(photo, Bytes(1024, 0xEE));
    EXPECT_EQ(tl, 5u);
    EXPECT_EQ(pl, 5u);

    Sim_ForceStatus("SDT_OpenPort", 1001, 0);
    EXPECT_EQ(SDT_OpenPort(1001), 0);
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kNotOpen) << "a forced open opens nothing";
    EXPECT_EQ(SDT_OpenPort(1), kOk) << "other ports work as before";

    // Port -1 stands for all ports, including 1016, which the card does not serve. Port 1 has its
    // own entry and returns 0x70 instead.
    Sim_ForceStatus("SDT_GetSAMStatus", -1, 0x6F);
    Sim_ForceStatus("SDT_GetSAMStatus", 1, 0x70);
    EXPECT_EQ(SDT_GetSAMStatus(1001, 1), 0x6F);
    EXPECT_EQ(SDT_GetSAMStatus(1016, 1), 0x6F);
    EXPECT_EQ(SDT_GetSAMStatus(1, 1), 0x70) << "a port's own forced status comes before the one for every port";
}

TEST_F(SimReader, LogHasOneLinePerCallInOrder) {
    unsigned int rate = 0;
    Bytes text(512), photo(1024);
    unsigned int pl = 0;
    SDT_OpenPort(1001);
    SDT_GetCOMBaud(1, &rate);
    // The null photo area makes this call fail with 33, which shows that refused calls are logged
    // too. Pointers appear only as "ptr" or "null", so the expected text does not depend on
    // addresses.
    SDT_ReadBaseMsg(1001, text.data(), &rate, nullptr, &pl, 0);
    // The largest 32-bit unsigned value must be logged as 4294967295 and not as -1; the signed
    // arguments of the next call must keep their minus signs.
    SDT_SetCOMBaud(1, 115200, 4294967295u);
    SDT_SetMaxRFByte(-3, -80, 7);
    const std::string expected =
        "SDT_OpenPort 1001 -> 144\n"
        "SDT_GetCOMBaud 1 ptr -> 144\n"
        "SDT_ReadBaseMsg 1001 ptr ptr null ptr 0 -> 33\n"
        "SDT_SetCOMBaud 1 115200 4294967295 -> 33\n"
        "SDT_SetMaxRFByte -3 -80 7 -> 1\n";
    EXPECT_EQ(Log(), expected);

    char small[6];
    std::memset(small, 'z', sizeof small);
    // With size 5 the log is cut to four characters and a terminating zero, but the return value
    // is still the full length. small[5] lies outside the given size and must stay 'z'.
    EXPECT_EQ(Sim_GetLog(small, 5), static_cast<int>(expected.size()));
    EXPECT_STREQ(small, "SDT_");
    EXPECT_EQ(small[5], 'z');
    EXPECT_EQ(Sim_GetLog(small, 0), static_cast<int>(expected.size()));

    Sim_ClearLog();
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(SDT_OpenPort(1001), kOk) << "clearing the log changes nothing else";
}

TEST_F(SimReader, ResetRestoresEverything) {
    // Each kind of setting is changed first, so that a reset that forgets one of them fails a
    // check below.
    kesto_test::LoadCard(dir_, {{"ports", "1003"}});
    SDT_OpenPort(1003);
    Sim_RemoveCard();
    Sim_ForceStatus("SDT_OpenPort", -1, 0x55);
    Sim_ForceLength("photo", 3);
    Sim_SetBaudWrites(0);
    unsigned char raw[1] = {9};
    Sim_SetRawTextArea(raw, 1);

    Sim_Reset();
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(SDT_GetSAMStatus(1003, 1), kNoReader) << "the sample card is served again";
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), kNotOpen) << "every port closed";
    // Also shows that the status 0x55 forced for all ports is gone. The search and the read below
    // pass open flag 0 and depend on this call having opened the port.
    EXPECT_EQ(SDT_OpenPort(1001), kOk);
    unsigned char info[4];
    EXPECT_EQ(SDT_StartFindIDCard(1001, info, 0), 0x9F);
    Bytes text(512), photo(1024);
    unsigned int tl = 0, pl = 0, rate = 0;
    ASSERT_EQ(SDT_ReadBaseMsg(1001, text.data(), &tl, photo.data(), &pl, 0), kOk);
    // A remaining forced length would give 3 here, remaining raw text would give 9 as the first
    // byte, and baud writing still switched off would leave rate at 0.
    EXPECT_EQ(pl, 1024u);
    EXPECT_EQ(text[0], 0x97);
    EXPECT_EQ(SDT_GetCOMBaud(1, &rate), kOk);
    EXPECT_EQ(rate, 115200u);
}

}  // namespace
