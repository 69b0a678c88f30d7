/*
 * Helpers the benchmarks share: size parsing, wall and process CPU timing, and file setup through
 * Env. Stopwatch snapshots the clock and the getrusage CPU times when it is built, and Stop
 * returns the differences as a Timing, which CpuShares turns into shares of the cores' capacity.
 */
#include "bench/common/bench_util.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace nv::bench {

bool ParseSize(const std::string& text, uint64_t* size) {
  char* end = nullptr;
  // Only decimal digits are read, then exactly one suffix letter or nothing may follow: "4M" gives
  // 4 × 2^20 = 4194304, while "4MB" fails.
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  std::string suffix = end;
  uint64_t scale = 1;
  if (suffix == "K" || suffix == "k")
    scale = 1ull << 10;
  else if (suffix == "M" || suffix == "m")
    scale = 1ull << 20;
  else if (suffix == "G" || suffix == "g")
    scale = 1ull << 30;
  else if (!suffix.empty())
    return false;
  *size = value * scale;
  // A zero count, such as "0K", fails even though *size was already written.
  return *size > 0;
}

double Seconds(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

double SecondsSince(Clock::time_point start) { return Seconds(start, Clock::now()); }

namespace {

void ProcessCpu(double* user, double* kernel) {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // Microseconds become fractional seconds: 3 s and 250000 µs give 3.25.
  auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  *user = seconds(usage.ru_utime);
  *kernel = seconds(usage.ru_stime);
}

}  // namespace

Stopwatch::Stopwatch() : start_(Clock::now()) { ProcessCpu(&user_, &kernel_); }

// Stop keeps the baseline, so every call measures from construction.
Timing Stopwatch::Stop() const {
  Timing timing;
  timing.seconds = SecondsSince(start_);
  ProcessCpu(&timing.user, &timing.kernel);
  timing.user -= user_;
  timing.kernel -= kernel_;
  return timing;
}

std::string CpuShares(const Timing& timing, unsigned cores) {
  // With 2 s on 4 cores the capacity is 8 core-seconds, so 4.88 s of user time prints as 61%; idle
  // is clamped at zero.
  const double capacity = timing.seconds * cores;
  const double user = 100.0 * timing.user / capacity, kernel = 100.0 * timing.kernel / capacity;
  char text[80];
  std::snprintf(text, sizeof text, "user %.0f%%, kernel %.0f%%, idle %.0f%%", user, kernel,
                std::max(0.0, 100.0 - user - kernel));
  return text;
}

bool PrepareFolder(Env* env, const std::string& folder) {
  EntryInfo info;
  if (env->Stat(folder, &info)) return info.type == EntryType::kDirectory;
  std::string parent = ParentPath(folder);
  // Missing parents are created first, recursing until ParentPath yields empty or the path itself;
  // an existing non-directory anywhere fails the call.
  if (!parent.empty() && parent != folder && !PrepareFolder(env, parent)) return false;
  return env->CreateDir(folder, 0755, nullptr);
}

bool WriteWholeFile(Env* env, const std::string& path, const std::vector<uint8_t>& data) {
  OpenOptions options;
  options.access = Access::kWrite;
  options.disposition = Disposition::kCreateAlways;
  std::unique_ptr<File> file = env->Open(path, options, nullptr);
  size_t written = 0;
  return file && file->Write(data.data(), data.size(), &written) && written == data.size() && file->Close();
}

double FlushedWriteSeconds(Env* env, const std::string& path, uint64_t bytes) {
  OpenOptions options;
  options.access = Access::kWrite;
  options.disposition = Disposition::kCreateAlways;
  // Bytes no medium could compress or skip.
  std::vector<uint8_t> piece(1 << 20);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // The piece is generated once and written repeatedly; each byte is the low eight bits of the
  // state after three shift-and-xor steps.
  for (uint8_t& byte : piece) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<uint8_t>(state);
  }
  // The clock starts after generation, so only the open, the writes, the sync and the close are
  // timed.
  auto start = Clock::now();
  std::unique_ptr<File> file = env->Open(path, options, nullptr);
  bool ok = file != nullptr;
  for (uint64_t written = 0; ok && written < bytes;) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - written));
    size_t done = 0;
    ok = file->Write(piece.data(), length, &done) && done == length;
    written += length;
  }
  ok = ok && file->Sync() && file->Close();
  double seconds = SecondsSince(start);
  // The file is deleted whether or not the writes succeeded.
  env->DeleteFile(path, nullptr);
  return ok ? seconds : -1;
}

}  // namespace nv::bench
