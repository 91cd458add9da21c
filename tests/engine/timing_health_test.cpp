// The song's timing record: figures and the light's level from built records.

#include <gtest/gtest.h>

#include <vector>

#include "engine/timing_health.h"

namespace tolvo {
namespace {

// record takes lateness in nanoseconds, so US is 1,000 ns and MS is 1,000,000 ns; for example, 5 *
// MS + 1 is one nanosecond past five milliseconds.
constexpr std::int64_t US = 1000;
constexpr std::int64_t MS = 1000 * US;

// One parameterised row: name becomes the test's suffix, lateness_ns is fed to record in order,
// and level and late are what the summary must give.
struct LevelCase {
    const char* name;
    std::vector<std::int64_t> lateness_ns;
    TimingLevel level;
    std::uint64_t late;
};

class TimingLevels : public ::testing::TestWithParam<LevelCase> {};

// messages must equal the number of records, so every record counts, negative (early) ones
// included, whether or not it is late.
TEST_P(TimingLevels, LevelAndLateCount) {
    TimingHealth h;
    for (std::int64_t ns : GetParam().lateness_ns) h.record(ns);
    const TimingSummary s = h.summary();
    EXPECT_EQ(TimingHealth::level(s), GetParam().level);
    EXPECT_EQ(s.late, GetParam().late);
    EXPECT_EQ(s.messages, GetParam().lateness_ns.size());
}

// The rows pin the thresholds from both sides: 999 µs and -3 ms are on time, 1 ms + 1 ns is late
// and fair, exactly 5 ms is still fair, and 5 ms + 1 ns is poor; a value far past the histogram
// still counts as late and poor.
INSTANTIATE_TEST_SUITE_P(
    Records, TimingLevels,
    ::testing::Values(LevelCase{"Empty", {}, TimingLevel::none, 0},
                      LevelCase{"AllOnTime", {20 * US, 50 * US, 999 * US}, TimingLevel::good, 0},
                      LevelCase{"EarlyWakeUpsCountAsOnTime", {-3 * MS, 10 * US}, TimingLevel::good, 0},
                      LevelCase{"OneJustOverAMillisecond", {20 * US, 1 * MS + 1}, TimingLevel::fair, 1},
                      LevelCase{"FiveMillisecondsIsStillAmber", {5 * MS, 2 * MS}, TimingLevel::fair, 2},
                      LevelCase{"OneOverFiveIsRed", {10 * US, 10 * US, 5 * MS + 1}, TimingLevel::poor, 1},
                      LevelCase{"FarBeyondTheHistogram", {80 * MS}, TimingLevel::poor, 1}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// With 100 records, the 50th and 99th values in order are the 0.1 ms and 2 ms sends, so median and
// p99 come from their buckets. The maximum is exact even past the last bucket, and only the 2 ms
// and 37 ms sends are late.
TEST(TimingHealth, FiguresFromTheHistogram) {
    TimingHealth h;
    // 98 sends at 0.1 ms, one at 2 ms, one at 37 ms (past the last bucket).
    for (int i = 0; i < 98; ++i) h.record(100 * US);
    h.record(2 * MS);
    h.record(37 * MS);
    const TimingSummary s = h.summary();
    EXPECT_NEAR(s.median_ms, 0.11, 0.011);  // the bucket's upper edge
    EXPECT_NEAR(s.p99_ms, 2.01, 0.011);
    EXPECT_DOUBLE_EQ(s.max_ms, 37.0);
    EXPECT_EQ(s.late, 2u);

    h.reset();
    EXPECT_EQ(h.summary().messages, 0u);
    EXPECT_EQ(h.summary().max_ms, 0.0);
}

// A bucket's upper edge would lie above a single 0.003 ms record, so the reported figures must be
// held at or below the maximum.
TEST(TimingHealth, FiguresNeverExceedTheMaximum) {
    TimingHealth h;
    h.record(3 * US);
    const TimingSummary s = h.summary();
    EXPECT_LE(s.median_ms, s.max_ms);
    EXPECT_LE(s.p99_ms, s.max_ms);
}

}  // namespace
}  // namespace tolvo
