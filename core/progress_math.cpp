/*
 * Turns elapsed milliseconds and a percentage into the times and bar position a progress display
 * shows, and counts unpaused time without wrapping.
 */
#include "core/progress_math.h"

#include <cstdio>
#include <limits>

namespace nv {

std::string FormatDuration(uint32_t ms) {
  if (ms >= 359999000u) return "99:59:59";
  char text[16];
  // For example, 3,725,000 ms gives 01:02:05; 359,999,000 ms would be 100 hours, which two digits
  // cannot show.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u);
  return text;
}

uint32_t RemainingMs(uint32_t elapsedMs, double percent) {
  if (!(percent > 0.0)) return 0;
  uint32_t scaled = elapsedMs * 100u;  // wraps as 32-bit unsigned arithmetic does
  // For example, 30,000 ms at 25% gives 120,000 ms in all, so 90,000 remain.
  double estimate = scaled / percent;
  if (!(estimate < 9.2e18)) return 0;
  uint32_t total = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(estimate)));
  return total >= elapsedMs ? total - elapsedMs : 0;
}

int ProgressBarPosition(double percent) {
  if (percent > 99.9) return 100;
  if (percent < 0.0) return 0;
  return static_cast<int>(percent);
}

void ElapsedClock::Advance(uint32_t ms, JobState state) {
  if (state == JOB_PAUSED) return;
  uint32_t room = std::numeric_limits<uint32_t>::max() - elapsedMs_;
  elapsedMs_ += ms < room ? ms : room;
}

}  // namespace nv
