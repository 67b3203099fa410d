// The watcher's time stamps: ISO 8601 UTC with milliseconds, across the calendar's edges.
#include <gtest/gtest.h>

#include <chrono>

#include "card_watcher.h"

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

}  // namespace
