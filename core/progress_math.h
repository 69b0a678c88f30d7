// Figures a progress display shows: times and the remaining-time estimate.
#pragma once

#include <cstdint>
#include <string>

#include "core/records.h"

namespace nv {

// "HH:MM:SS"; 359,999,000 ms or more shows as "99:59:59".
std::string FormatDuration(uint32_t ms);

// Remaining time from the running time and the percentage done; 0 when the
// percentage is 0 or the estimate is below the elapsed time.
uint32_t RemainingMs(uint32_t elapsedMs, double percent);

// The bar position for a percentage: 100 above 99.9, 0 below 0, else truncated.
int ProgressBarPosition(double percent);

// The time a job has been working, as every progress display counts it: time
// passes only while the job is not paused. The progress dialog feeds it 50 ms
// per timer tick, the command-line tool the wall time between two looks.
class ElapsedClock {
 public:
  // Counts ms that passed while the job was in state; nothing while JOB_PAUSED.
  // Stops at the largest count rather than starting again from 0.
  void Advance(uint32_t ms, JobState state);
  uint32_t elapsedMs() const { return elapsedMs_; }
  // The estimate of RemainingMs for percent done.
  uint32_t remainingMs(double percent) const { return RemainingMs(elapsedMs_, percent); }

 private:
  uint32_t elapsedMs_ = 0;
};

}  // namespace nv
