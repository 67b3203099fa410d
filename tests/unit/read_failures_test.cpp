// Out of memory inside a read: the box, the result as it stood, the caller's record untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "identity/failure_report.h"
#include "platform/platform.h"
#include "reader/allocation_points.h"
#include "reader/library_state.h"
#include "sim_control.h"
#include "support/sim_log.h"
#include "support/test_paths.h"

namespace {

using kesto::AllocationPoint;

// Holds one "caption|text" entry per box, in the order shown. The tests compare the whole vector
// with a single expected entry, so a second box fails them just as a missing one does.
std::vector<std::string> g_boxes;
void RecordBox(const std::string& caption, const std::string& text) { g_boxes.push_back(caption + "|" + text); }

// Caption: the module's name (here the test program, which holds the library's code).
const std::string kOutOfMemoryBox =
    kesto::platform::ModuleName() + "|\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xA1\xA3";  // 内存不足。

// Every test starts with an open port, photo files directed into a scratch folder and record_
// filled with 0xFF. The settings changed here live in the library, not in the fixture, so they
// outlast the object unless put back.
class ReadFailures : public ::testing::Test {
protected:
    void SetUp() override {
        Sim_Reset();
        WltSim_Reset();
        g_boxes.clear();
        kesto::testing::ReplaceMessageBox(RecordBox);
        ASSERT_EQ(Kesto_SetPhotoPath(2, dir_.path().c_str()), 0);
        Kesto_SetPhotoName(0);
        Kesto_SetPhotoType(0);
        port_ = Kesto_FindReader();
        ASSERT_EQ(Kesto_OpenPort(port_), 0);
        // A pattern other than zero, so that a record the read merely cleared is told apart from
        // one it never touched.
        std::memset(&record_, 0xFF, sizeof record_);
    }
    // Runs before dir_ is destroyed, so the photo path no longer points at the scratch folder when
    // that goes. An armed allocation failure that no read reached is dropped here, or it would
    // strike in a later test.
    void TearDown() override {
        kesto::testing::ClearAllocationFailure();
        kesto::testing::ReplaceMessageBox(nullptr);
        Kesto_SetPhotoType(0);
        Kesto_SetPhotoPath(0, nullptr);
        Kesto_ClosePort(port_);
        Sim_Reset();
        WltSim_Reset();
    }
    // Compares the raw bytes, padding included, so a write anywhere in the record shows.
    bool RecordUntouched() const {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record_);
        for (std::size_t i = 0; i < sizeof record_; ++i)
            if (bytes[i] != 0xFF) return false;
        return true;
    }

    kesto_test::ScratchDirectory dir_{"read-failures"};
    IdentityRecord record_;
    int port_ = 0;
};

TEST_F(ReadFailures, OutOfMemoryReturnsTheResultAsItStood) {
    struct Case {
        const char* what;
        AllocationPoint point;
        int photoType;
        bool decoderFails;
        int result;
    };
    // The result column is what the read had reached when memory ran out. In the last row the
    // conversion has already given -9, and the failure while building the text path must not turn
    // that into 0 or another code.
    const Case cases[] = {
        {"formatting, before any photo step", AllocationPoint::FieldFormat, 0, false, 0},
        {"naming the photo", AllocationPoint::PhotoBasePath, 0, false, 0},
        {"Base64 buffers after a good conversion", AllocationPoint::Base64Buffers, 2, false, 0},
        {"text path after a failed conversion", AllocationPoint::PhotoPath, 2, true, -9},
    };
    for (const Case& c : cases) {
        g_boxes.clear();
        // Stays set through all four cases and is put back after the loop, because TearDown does
        // not reset the sex type.
        Kesto_SetSexType(1);
        Kesto_SetPhotoType(c.photoType);
        // Must come before the forced result below: it removes one left by an earlier case.
        WltSim_Reset();
        if (c.decoderFails) WltSim_ForceResult(1, 1);  // success claimed, no BMP: the conversion gives -9
        // The text path is the fourth path built in a Base64 read (.WLT, .Bmp, .Jpg, .txt).
        kesto::testing::FailAllocationAt(c.point, c.point == AllocationPoint::PhotoPath ? 3 : 0);
        // Refilled for each case, so one case that writes to the record does not make the
        // following ones fail too.
        std::memset(&record_, 0xFF, sizeof record_);
        EXPECT_EQ(Kesto_ReadMsg(port_, 0, &record_), c.result) << c.what;
        EXPECT_TRUE(RecordUntouched()) << c.what;
        EXPECT_EQ(g_boxes, std::vector<std::string>{kOutOfMemoryBox}) << c.what;
    }
    Kesto_SetSexType(0);
}

TEST_F(ReadFailures, FingerprintReadReportsItsOwnFailureAndLeavesPlainModeBehind) {
    char path[300] = {};
    WltSim_ForceResult(1, 0);  // the decoder rejects the photo: the inner read gives 1
    kesto::testing::FailAllocationAt(AllocationPoint::FingerprintPath);
    // The inner read has already returned 1 when the fingerprint path is built, so 1 is the result
    // that stands. The path buffer keeps its empty string.
    EXPECT_EQ(Kesto_ReadFPMsg(port_, 0, &record_, path), 1);
    EXPECT_EQ(g_boxes, std::vector<std::string>{kOutOfMemoryBox});
    EXPECT_STREQ(path, "");
    // The mode is shared state: left on, it would carry over into the next plain read.
    EXPECT_EQ(kesto::g_state.FingerprintMode, 0);

    // The inner read's own failure is handled inside it; the fingerprint read goes on.
    g_boxes.clear();
    WltSim_Reset();
    kesto::testing::FailAllocationAt(AllocationPoint::FieldFormat);
    Kesto_SetNationType(1);
    std::memset(&record_, 0xFF, sizeof record_);
    // The result is 0 although the record was not filled, so a caller cannot tell this case by the
    // return value; only the box shows it.
    EXPECT_EQ(Kesto_ReadFPMsg(port_, 0, &record_, path), 0);
    EXPECT_TRUE(RecordUntouched());
    EXPECT_EQ(g_boxes, std::vector<std::string>{kOutOfMemoryBox});
    EXPECT_EQ(kesto::g_state.FingerprintMode, 0);
    Kesto_SetNationType(0);

    // Drops the calls logged by the fingerprint reads above, so that only the plain read below can
    // satisfy the search.
    Sim_ClearLog();
    EXPECT_EQ(Kesto_ReadMsg(port_, 0, &record_), 0);
    bool plain = false;
    // rfind with position 0 is a prefix test. The space at the end of the prefix keeps out a
    // longer call name that begins with the same letters.
    for (const std::string& call : kesto_test::SimCalls()) plain |= call.rfind("SDT_ReadBaseMsg ", 0) == 0;
    EXPECT_TRUE(plain);
}

}  // namespace
