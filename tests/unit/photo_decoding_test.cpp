// Kesto_GetBmp: the interface kind chosen by the port, and the decoder's result folded in.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "KestoIDCardAPI.h"
#include "sim_control.h"

namespace {

std::string DecoderLog() {
    char log[4096] = {};
    WltSim_GetLog(log, sizeof log);
    return log;
}

class PhotoDecoding : public ::testing::Test {
protected:
    // The simulated decoder's log and forced result outlive a test, so they are cleared on both
    // sides of it.
    void SetUp() override { WltSim_Reset(); }
    void TearDown() override { WltSim_Reset(); }
};

// Ports up to 1000, negative ones included, give kind 1; 1001 and above give kind 2.
TEST_F(PhotoDecoding, InterfaceKindByPort) {
    struct Case {
        int port, kind;
    } cases[] = {{INT_MIN, 1}, {-1, 1}, {0, 1}, {1, 1}, {16, 1}, {1000, 1},
                 {1001, 2}, {1016, 2}, {5000, 2}, {INT_MAX, 2}};
    WltSim_ForceResult(1, 1);
    for (const Case& c : cases) {
        // Drops the previous port's log line, so that the comparison sees one call; the forced
        // result is set again after the reset.
        WltSim_Reset();
        WltSim_ForceResult(1, 1);
        EXPECT_EQ(Kesto_GetBmp(c.port, "photo.WLT"), 0);
        EXPECT_EQ(DecoderLog(), "GetBmp photo.WLT " + std::to_string(c.kind) + " -> 1\n") << "port " << c.port;
    }
}

// Only 1 and 0 are translated, to 0 and -7. Other values pass through, so a decoder's own -7
// cannot be told from its 0.
TEST_F(PhotoDecoding, ResultMapping) {
    struct Case {
        int decoder, result;
    } cases[] = {{1, 0}, {0, -7}, {-1, -1}, {2, 2}, {-7, -7}, {144, 144}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}};
    for (const Case& c : cases) {
        WltSim_ForceResult(1, c.decoder);
        EXPECT_EQ(Kesto_GetBmp(1001, "p.WLT"), c.result) << "decoder " << c.decoder;
    }
}

TEST_F(PhotoDecoding, PathHandedOverUnchanged) {
    WltSim_ForceResult(1, 1);
    const std::string path = "C:\\\x95\x5C dir\\\xD5\xC5.WLT";
    EXPECT_EQ(Kesto_GetBmp(1, path.c_str()), 0);
    EXPECT_EQ(DecoderLog(), "GetBmp " + path + " 1 -> 1\n");
}

TEST_F(PhotoDecoding, UnrecognisedFileIsADecoderFailure) {
    EXPECT_EQ(Kesto_GetBmp(1001, "no such file.WLT"), KESTO_E_DECODER);
}

// The decoder is set to succeed, so the failure must come from a check made before it is called.
TEST_F(PhotoDecoding, NullPathFailsWithoutCallingTheDecoder) {
    WltSim_ForceResult(1, 1);
    EXPECT_EQ(Kesto_GetBmp(1001, nullptr), KESTO_E_DECODER);
    EXPECT_EQ(DecoderLog(), "");
}

}  // namespace
