/*
 * Runs InitInstance against a faked system and checks which socket version it asks for, when it
 * loads and what it leaves behind on a refusal; a last test compares the size of the public record
 * in C and C++. The fakes collected in kFake take their orders from the shared g_seen and record
 * what they are asked there. Each case must therefore reset g_seen and set the orders before the
 * call, and read the records after it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "reader/library_frame.h"

extern "C" int kesto_header_record_size_in_c(void);

namespace {

// What the fake system saw during one instance initialisation.
struct Seen {
    bool startSucceeds = true;
    std::uint16_t grantedVersion = 0x0101;
    std::uint16_t requested = 0;
    int stops = 0;
    int socketError = 0;
    std::vector<std::string> boxes;  // "caption|text"
};
Seen g_seen;

// A failed start leaves *granted unwritten, so the granted value in the "start fails" row plays no
// part.
bool FakeStart(std::uint16_t requested, std::uint16_t* granted) {
    g_seen.requested = requested;
    if (!g_seen.startSucceeds) return false;
    *granted = g_seen.grantedVersion;
    return true;
}
void FakeStop() { ++g_seen.stops; }
void FakeSetError(int error) { g_seen.socketError = error; }
void FakeBox(const std::string& caption, const std::string& text) { g_seen.boxes.push_back(caption + "|" + text); }
std::string FakeName() { return "KestoIDCardAPI"; }

const kesto::FrameServices kFake{FakeStart, FakeStop, FakeSetError, FakeBox, FakeName};

struct InitCase {
    const char* what;
    bool startSucceeds;
    std::uint16_t granted;
    bool loads;
    int stops;
    int socketError;
};

class InstanceInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(InstanceInit, StartsSocketsInVersion11OrRefusesTheLoadWithAnEmptyBox) {
    const InitCase& c = GetParam();
    g_seen = Seen{};
    g_seen.startSucceeds = c.startSucceeds;
    g_seen.grantedVersion = c.granted;

    EXPECT_EQ(kesto::InitInstance(kFake), c.loads);
    EXPECT_EQ(g_seen.requested, 0x0101);
    EXPECT_EQ(g_seen.stops, c.stops);
    EXPECT_EQ(g_seen.socketError, c.socketError);
    if (c.loads) {
        EXPECT_TRUE(g_seen.boxes.empty());
    } else {
        ASSERT_EQ(g_seen.boxes.size(), 1u);
        EXPECT_EQ(g_seen.boxes[0], "KestoIDCardAPI|");
    }
}

// The low byte is the major version, so 0x0001 is 1.0. A start that succeeded with the wrong
// version is undone by one stop; a start that failed has nothing to stop.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceInit,
    ::testing::Values(InitCase{"granted 1.1", true, 0x0101, true, 0, 0},
                      InitCase{"start fails", false, 0, false, 0, 0},
                      InitCase{"granted 2.2 only", true, 0x0202, false, 1, 10092},
                      InitCase{"granted 1.0 only", true, 0x0001, false, 1, 10092}),
    [](const ::testing::TestParamInfo<InitCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names: "granted 1.1"
        // becomes granted_1_1.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(PublicHeader, RecordIs547BytesInCAndCpp) {
    EXPECT_EQ(kesto_header_record_size_in_c(), 547);
    EXPECT_EQ(sizeof(IdentityRecord), 547u);
}

}  // namespace
