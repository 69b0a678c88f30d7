// crypt_bench FOLDER [SIZE] [ROUNDS]
// crypt_bench --peak FOLDER [SIZE]
//
// The first form builds a mix of SIZE bytes (default 256M; suffixes K, M, G)
// from what the machine has: text (headers and documents), machine code
// (programs and libraries), message catalogues and already-compressed .gz
// files, in equal shares, falling back to generated data where a kind is
// missing. It then runs the real crypto job (RunCryptoJob on the real file
// system, one worker per core) over FOLDER twice: once on the mix as one
// file, once on the mix as the many files it came from. Each run encrypts
// (writing, flushing and committing every .dfc, then deleting the sources)
// and decrypts back. Beside the job's speed, in MB/s of plain bytes, it
// prints the compute limit of the same chunks in memory on all cores and on
// one, the ratio job / all-core limit, and how the cores spent the job's
// time (user, kernel, idle). The best of ROUNDS (default 3).
//
// The second form writes one file of SIZE bytes (default 1G) in FOLDER in
// pieces, encrypts and decrypts it with the job and prints the peak resident
// memory of the process (VmHWM), which never held the file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "bench/common/codec_limit.h"
#include "core/chunk_pipeline.h"
#include "core/file_utils.h"
#include "core/jobs.h"
#include "crypt/crypto_job.h"
#include "platform/env.h"

namespace {

namespace fs = std::filesystem;
using nv::bench::Clock;
using nv::bench::ParseSize;
constexpr const char* kPassword = "bench-password";
constexpr size_t kMaxPiece = size_t{4} << 20;  // one file of the machine's at most

// Generated stand-ins: text-like words, or random bytes.
std::vector<uint8_t> MakeData(size_t size, bool text, uint64_t seed) {
  std::vector<uint8_t> data(size);
  std::mt19937_64 generator(seed);
  if (!text) {
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(generator());
    return data;
  }
  static const char* const kWords[] = {"the ", "file ", "data ", "encrypted ", "folder ", "and ",
                                       "of ", "password ", "chunk ", "norvane ", "list ", "item ",
                                       "\n", "2024 ", "value ", "protects "};
  for (size_t at = 0; at < data.size();) {
    const char* word = kWords[generator() % 16];
    for (size_t i = 0; word[i] && at < data.size(); ++i) data[at++] = static_cast<uint8_t>(word[i]);
    if (generator() % 4 == 0 && at < data.size()) data[at++] = static_cast<uint8_t>('A' + generator() % 26);
  }
  return data;
}

struct Mix {
  std::vector<uint8_t> data;
  std::vector<size_t> pieces;  // sizes of the files it came from, in order
};

bool ReadPiece(const fs::path& path, size_t limit, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->resize(limit);
  in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(limit));
  out->resize(static_cast<size_t>(in.gcount()));
  return !out->empty();
}

// Appends regular files below roots whose names pass `take`, until quota
// bytes were added; returns the bytes added.
size_t AddKind(Mix* mix, const std::vector<std::string>& roots, const std::function<bool(const fs::path&)>& take,
               size_t quota) {
  size_t added = 0;
  std::vector<uint8_t> piece;
  for (const std::string& root : roots) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end && added < quota; it.increment(error)) {
      if (!it->is_regular_file(error) || it->is_symlink(error) || !take(it->path())) continue;
      if (!ReadPiece(it->path(), std::min(kMaxPiece, quota - added), &piece)) continue;
      mix->data.insert(mix->data.end(), piece.begin(), piece.end());
      mix->pieces.push_back(piece.size());
      added += piece.size();
    }
  }
  return added;
}

bool EndsWith(const fs::path& path, const char* suffix) {
  const std::string name = path.filename().string();
  const size_t n = std::strlen(suffix);
  return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

bool IsElf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

Mix BuildMix(size_t size) {
  Mix mix;
  const size_t quota = size / 4;
  struct Kind {
    const char* what;
    std::vector<std::string> roots;
    std::function<bool(const fs::path&)> take;
    bool generatedText;
  };
  const Kind kinds[] = {
      {"text", {"/usr/include", "/usr/share/doc"},
       [](const fs::path& p) { return EndsWith(p, ".h") || EndsWith(p, "copyright") || EndsWith(p, ".txt"); }, true},
      {"machine code", {"/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib"}, IsElf, false},
      {"message catalogues", {"/usr/share/locale"}, [](const fs::path& p) { return EndsWith(p, ".mo"); }, true},
      {"compressed", {"/usr/share/doc"}, [](const fs::path& p) { return EndsWith(p, ".gz"); }, false},
  };
  uint64_t seed = 1;
  for (const Kind& kind : kinds) {
    const size_t share = &kind == &kinds[3] ? size - mix.data.size() : quota;  // the rest of size
    size_t added = AddKind(&mix, kind.roots, kind.take, share);
    if (added < share) {
      std::vector<uint8_t> filler = MakeData(share - added, kind.generatedText, seed++);
      mix.data.insert(mix.data.end(), filler.begin(), filler.end());
      for (size_t at = 0; at < filler.size(); at += kMaxPiece) mix.pieces.push_back(std::min(kMaxPiece, filler.size() - at));
    }
    std::printf("  %-19s %6.1f MB from the machine, %6.1f MB generated\n", kind.what, added / 1e6,
                (share - std::min(share, added)) / 1e6);
  }
  return mix;
}

// Runs the crypto job's body over folder as a start would list it.
bool RunJob(nv::Env* env, const std::string& folder, bool encrypt) {
  nv::CryptoJob job;
  auto errors = std::make_shared<nv::ErrorQueue>();
  uint64_t total = 0;
  nv::Enumerate(env, folder, &job.files, encrypt ? nullptr : ".dfc", true, &total, false);
  job.totalBytes = total;
  job.root = folder;
  job.encrypt = encrypt;
  job.errors = errors;
  std::memcpy(job.password.data(), kPassword, std::strlen(kPassword));
  job.passwordLength = static_cast<uint32_t>(std::strlen(kPassword));
  job.command = nv::JOB_RUNNING;
  job.state = nv::JOB_RUNNING;
  nv::RunCryptoJob(env, job);
  job.command = nv::JOB_STOPPED;
  job.state = nv::JOB_STOPPED;
  return !job.files.empty() && errors->value.empty();
}

struct JobTimes {
  nv::bench::Timing encrypt, decrypt;  // of the fastest round
};

bool TimeJob(nv::Env* env, const std::string& folder, JobTimes* best) {
  nv::bench::Stopwatch encrypting;
  if (!RunJob(env, folder, true)) return false;
  nv::bench::Timing encrypt = encrypting.Stop();
  if (encrypt.seconds < best->encrypt.seconds) best->encrypt = encrypt;
  nv::bench::Stopwatch decrypting;
  if (!RunJob(env, folder, false)) return false;
  nv::bench::Timing decrypt = decrypting.Stop();
  if (decrypt.seconds < best->decrypt.seconds) best->decrypt = decrypt;
  return true;
}

// Writes the mix into folder as one file, or as the files it came from.
bool WriteMix(nv::Env* env, const std::string& folder, const Mix& mix, bool asTree) {
  std::error_code error;
  fs::remove_all(folder, error);
  if (!nv::bench::PrepareFolder(env, folder)) return false;
  if (!asTree) return nv::bench::WriteWholeFile(env, nv::JoinPath(folder, "mix.data"), mix.data);
  size_t at = 0;
  for (size_t i = 0; i < mix.pieces.size(); ++i) {
    // Names built by appending: GCC 12 warns falsely about "d" + to_string.
    std::string sub = folder + "/d";
    sub += std::to_string(i / 200);
    if (i % 200 == 0 && !nv::bench::PrepareFolder(env, sub)) return false;
    std::vector<uint8_t> piece(mix.data.begin() + static_cast<long>(at),
                               mix.data.begin() + static_cast<long>(at + mix.pieces[i]));
    std::string file = sub + "/f";
    file += std::to_string(i);
    if (!nv::bench::WriteWholeFile(env, file, piece)) return false;
    at += mix.pieces[i];
  }
  return true;
}

void Report(const char* what, uint64_t size, const nv::bench::Timing& job, double allCores, double oneCore) {
  const double mb = static_cast<double>(size) / 1e6;
  const unsigned cores = nv::DefaultPipelineWorkers();
  std::printf("  %-8s job %7.1f MB/s   limit %7.1f MB/s on %u cores (%6.1f on one)   job/limit %.2f\n", what,
              mb / job.seconds, mb / allCores, cores, mb / oneCore, allCores / job.seconds);
  std::printf("  %-8s cores during the job: %s\n", "", nv::bench::CpuShares(job, cores).c_str());
}

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int PeakMode(nv::Env* env, const std::string& folder, uint64_t size) {
  std::error_code error;
  fs::remove_all(folder, error);
  if (!nv::bench::PrepareFolder(env, folder)) return 1;
  {
    std::ofstream out(nv::JoinPath(folder, "big.data"), std::ios::binary);
    for (uint64_t done = 0, i = 0; done < size; ++i) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, 1 << 20));
      std::vector<uint8_t> data = MakeData(piece, i % 2 == 0, i);
      out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(piece));
      done += piece;
    }
    if (!out) return 1;
  }
  const long before = PeakKiB();
  auto start = Clock::now();
  const bool encrypted = RunJob(env, folder, true);
  const double encryptSeconds = nv::bench::SecondsSince(start);
  start = Clock::now();
  const bool decrypted = encrypted && RunJob(env, folder, false);
  const double decryptSeconds = nv::bench::SecondsSince(start);
  fs::remove_all(folder, error);
  if (!decrypted) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("one file of %llu bytes: encrypt %.1f MB/s, decrypt %.1f MB/s\n", static_cast<unsigned long long>(size),
              size / 1e6 / encryptSeconds, size / 1e6 / decryptSeconds);
  std::printf("  peak memory (VmHWM) %.1f MiB (%.1f MiB before the jobs)\n", PeakKiB() / 1024.0, before / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  nv::Env* env = nv::Env::Default();
  if (argc >= 3 && std::strcmp(argv[1], "--peak") == 0) {
    uint64_t size = uint64_t{1} << 30;
    if (argc > 3 && !ParseSize(argv[3], &size)) return 2;
    return PeakMode(env, argv[2], size);
  }
  uint64_t size = uint64_t{256} << 20;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if (argc < 2 || (argc > 2 && !ParseSize(argv[2], &size)) || rounds < 1) {
    std::fprintf(stderr, "usage: crypt_bench FOLDER [SIZE] [ROUNDS]   (SIZE like 256M)\n"
                         "       crypt_bench --peak FOLDER [SIZE]      (default 1G)\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::printf("mix of %llu bytes:\n", static_cast<unsigned long long>(size));
  const Mix mix = BuildMix(static_cast<size_t>(size));
  for (bool asTree : {false, true}) {
    if (!WriteMix(env, folder, mix, asTree)) {
      std::fprintf(stderr, "cannot write the mix in %s\n", folder.c_str());
      return 1;
    }
    nv::bench::CodecTimes allCores, oneCore;
    JobTimes job;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round)
      ok = nv::bench::MeasureCodecLimit(mix.data, size, kPassword, &allCores, nv::DefaultPipelineWorkers()) &&
           nv::bench::MeasureCodecLimit(mix.data, size, kPassword, &oneCore, 1) && TimeJob(env, folder, &job);
    std::error_code error;
    fs::remove_all(folder, error);
    if (!ok) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    if (asTree)
      std::printf("as %zu files, best of %d:\n", mix.pieces.size(), rounds);
    else
      std::printf("as one file, best of %d:\n", rounds);
    Report("encrypt", size, job.encrypt, allCores.encode, oneCore.encode);
    Report("decrypt", size, job.decrypt, allCores.decode, oneCore.decode);
  }
  return 0;
}
