// The watcher's time stamps, ISO 8601 UTC with milliseconds across the calendar's edges, and
// the reads a placed card gets when each client of the bridge names its own.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "output/exit_status.h"
#include "output/record_json.h"
#include "reading/card_read.h"
#include "sim_control.h"
#include "watch/card_watcher.h"

namespace {

TEST(WatchTime, MillisecondsSinceTheEpochAsIsoUtc) {
    const struct {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1798063169123LL, "2026-12-23T21:59:29.123Z"},
        {951782400000LL, "2000-02-29T00:00:00.000Z"},    // a leap day of a year divisible by 400
        {4107542399999LL, "2100-02-28T23:59:59.999Z"},   // 2100 has no leap day
        {4107542400000LL, "2100-03-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        std::chrono::system_clock::time_point when{std::chrono::milliseconds(c.ms)};
        EXPECT_EQ(kesto_cli::UtcTimestamp(when), c.text) << c.ms;
    }
}

struct Seen {
    std::string event, readName, sex;
};

// Watches until the card's placement was read (and `placed` events were seen), then, with the
// card taken off, until it is seen gone; ten seconds at most, so that a watch that never sees
// the card fails rather than hangs. The stop request is asked many times a poll, so it counts
// nothing; the placement's reads tell that a poll found the card.
std::vector<Seen> Watch(const std::function<std::vector<kesto_cli::PlacedRead>()>& reads, std::size_t placed) {
    kesto_cli::WatchOptions watch;
    watch.intervalMs = 1;
    int placements = 0;
    watch.placedReads = [&] {
        ++placements;
        return reads();
    };
    std::vector<Seen> seen;
    bool removed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    kesto_cli::WatchCards(
        watch,
        [&](const nlohmann::ordered_json& event, const std::string& readName) {
            seen.push_back({event["event"], readName, event.contains("card") ? event["card"].value("sex", "") : ""});
        },
        [&] {
            if (!removed && placements > 0 && seen.size() >= placed) {
                Sim_RemoveCard();
                removed = true;
            }
            return (removed && !seen.empty() && seen.back().event == "removed") || std::chrono::steady_clock::now() > deadline;
        });
    return seen;
}

kesto_cli::PlacedRead ReadWithSex(const char* name, int sexType, int* failuresLeft = nullptr) {
    return {name, [=](int port) {
                if (failuresLeft != nullptr && (*failuresLeft)-- > 0)
                    throw kesto_cli::Failure(kesto_cli::ExitStatus::ReadFailed, "the card left the field");
                kesto_cli::ReadOptions options;
                options.photoType = 4;  // none
                options.sexType = sexType;
                return kesto_cli::CardJson(kesto_cli::ReadCard(options, port).view);
            }};
}

class PlacedReads : public ::testing::Test {
protected:
    void SetUp() override { Sim_Reset(); }
    void TearDown() override { Sim_Reset(); }
};

TEST_F(PlacedReads, EachReadGivesThePlacementAnEventOfItsOwn) {
    std::vector<Seen> seen = Watch([] { return std::vector<kesto_cli::PlacedRead>{ReadWithSex("word", 1), ReadWithSex("code", 0)}; }, 2);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].event + " " + seen[0].readName + " " + seen[0].sex, "placed word 女");
    EXPECT_EQ(seen[1].event + " " + seen[1].readName + " " + seen[1].sex, "placed code 2");
    EXPECT_EQ(seen[2].event + " " + seen[2].readName, "removed ");
}

TEST_F(PlacedReads, AFailedReadRetriesThePlacementWholeAtTheNextPoll) {
    int failuresLeft = 1;
    std::vector<Seen> seen = Watch(
        [&] { return std::vector<kesto_cli::PlacedRead>{ReadWithSex("word", 1), ReadWithSex("code", 0, &failuresLeft)}; }, 2);
    ASSERT_EQ(seen.size(), 3u);  // each read's event once: none from the poll whose second read failed
    EXPECT_EQ(seen[0].readName, "word");
    EXPECT_EQ(seen[1].readName, "code");
    EXPECT_EQ(failuresLeft, -1);
}

TEST_F(PlacedReads, WithNoReadThePlacementIsNotedSilently) {
    std::vector<Seen> seen = Watch([] { return std::vector<kesto_cli::PlacedRead>{}; }, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, "removed");
}

}  // namespace
