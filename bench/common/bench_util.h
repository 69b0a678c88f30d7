// Pieces every benchmark uses: its size arguments, its clock and writing its
// test data.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace nv::bench {

using Clock = std::chrono::steady_clock;

// A byte count: digits with an optional suffix K, M or G (either case, powers
// of 1024). False when the text is not one or the count is zero.
bool ParseSize(const std::string& text, uint64_t* size);

double Seconds(Clock::time_point start, Clock::time_point end);
double SecondsSince(Clock::time_point start);

// A job's wall time, and the CPU time the whole process spent meanwhile in
// user mode and in the kernel (read and write copies, file creation), which
// the compute limits leave out.
struct Timing {
  double seconds = 1e30;
  double user = 0;
  double kernel = 0;
};

class Stopwatch {
 public:
  Stopwatch();
  Timing Stop() const;

 private:
  Clock::time_point start_;
  double user_ = 0;
  double kernel_ = 0;
};

// The shares of `cores` cores' time over the job's wall time: "user 61%,
// kernel 24%, idle 15%".
std::string CpuShares(const Timing& timing, unsigned cores);

// Makes sure the benchmark's working folder exists, creating missing folders.
bool PrepareFolder(Env* env, const std::string& folder);

// Seconds to write `bytes` bytes of incompressible data to a new file at
// path and flush it to the medium (then deleted): the fastest any job that
// writes that much and flushes it could be there. Negative on failure.
double FlushedWriteSeconds(Env* env, const std::string& path, uint64_t bytes);

// Creates or truncates path and writes all of data to it.
bool WriteWholeFile(Env* env, const std::string& path, const std::vector<uint8_t>& data);

}  // namespace nv::bench
