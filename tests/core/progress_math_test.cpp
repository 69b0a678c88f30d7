/*
 * Tests the arithmetic behind the progress display: durations as hours, minutes and seconds, the
 * time remaining from elapsed time and percentage, the bar position, and a clock that adds up only
 * time the job was not paused.
 */
#include "core/progress_math.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(ProgressMathTest, FormatDuration) {
  // Milliseconds are cut down to whole seconds, so 999 shows as zero and 3723000 as 1 h 2 min 3 s;
  // from 359999000 up the text stays at 99:59:59.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "00:00:00"},          {999, "00:00:00"},         {3723000, "01:02:03"},
      {359998999, "99:59:58"},  {359999000, "99:59:59"},   {UINT32_MAX, "99:59:59"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatDuration(ms), text) << ms;
}

TEST(ProgressMathTest, RemainingTimeFromElapsedAndPercentage) {
  // Remaining time is elapsed time scaled by what is left over what is done: 10000 ms at 25 %
  // gives 10000 × 75 / 25 = 30000, and zero, negative or full percentages, or no elapsed time,
  // give 0.
  const struct {
    uint32_t elapsedMs;
    double percent;
    uint32_t remainingMs;
  } cases[] = {
      {10000, 25.0, 30000}, {10000, 0.0, 0},  {10000, 100.0, 0},
      {10000, 50.0, 10000}, {1000, 200.0, 0},  // an estimate below the elapsed time
      {0, 30.0, 0},         {10000, -5.0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RemainingMs(c.elapsedMs, c.percent), c.remainingMs) << c.elapsedMs << " " << c.percent;
}

TEST(ProgressMathTest, ProgressBarPosition) {
  // Positions stay within 0 to 100; 99.95 already shows a full bar while 99.9 and 50.7 are cut
  // down.
  const std::pair<double, int> cases[] = {
      {99.95, 100}, {100.0, 100}, {99.9, 99}, {50.7, 50}, {0.0, 0}, {-1.0, 0}, {250.0, 100},
  };
  for (const auto& [percent, position] : cases)
    EXPECT_EQ(ProgressBarPosition(percent), position) << percent;
}

TEST(ElapsedClockTest, CountsOnlyTimeTheJobWasNotPaused) {
  // Each step adds its milliseconds in the given state: paused steps add nothing, a step seen
  // after the job stopped still counts, and the sum stops at UINT32_MAX instead of wrapping.
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, JobState>> steps;
    uint32_t elapsedMs;
  } cases[] = {
      {"running", {{50, JOB_RUNNING}, {50, JOB_RUNNING}}, 100},
      {"ten paused seconds", {{5000, JOB_RUNNING}, {10000, JOB_PAUSED}, {5000, JOB_RUNNING}}, 10000},
      {"the last look, after the job stopped", {{50, JOB_RUNNING}, {50, JOB_STOPPED}}, 100},
      {"past the largest count", {{UINT32_MAX - 10, JOB_RUNNING}, {50, JOB_RUNNING}}, UINT32_MAX},
  };
  for (const auto& c : cases) {
    ElapsedClock clock;
    for (const auto& [ms, state] : c.steps) clock.Advance(ms, state);
    EXPECT_EQ(clock.elapsedMs(), c.elapsedMs) << c.what;
  }
  ElapsedClock clock;
  // 200 ticks of 50 ms are 10 s elapsed; at 25 % that leaves 30 s.
  for (int tick = 0; tick < 200; ++tick) clock.Advance(50, JOB_RUNNING);
  EXPECT_EQ(FormatDuration(clock.remainingMs(25.0)), "00:00:30");
}

}  // namespace
}  // namespace nv
