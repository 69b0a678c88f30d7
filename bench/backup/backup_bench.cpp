// backup_bench FOLDER [TOTAL_SIZE [FILES [ROUNDS]]]
// backup_bench --peak FOLDER [FILE_SIZE]
//
// Tree mode: builds a folder tree in FOLDER of about FILES files (default
// 9000) and TOTAL_SIZE bytes (default 300M; suffixes K, M, G) from what the
// machine holds: text (headers, documentation), machine code (/usr/bin,
// /usr/lib), message catalogues (.mo) and already-compressed files (.gz),
// each category taking its turn and no file over 3 times the mean size
// (larger sources are cut), with generated data standing in for a
// category the machine lacks. It backs the tree up into an image beside it
// and restores the image, through the real engine on every core, and prints
// MB/s of file data and files/s. Beside them, measured in the same run on a
// sample of the same files: the compute limit of the same work (compress and
// encipher, decipher and inflate 64 KiB chunks in memory, no I/O) on all
// cores and on one, and the jobs' ratio to the all-core limit; how the cores
// spent each job's time (user, kernel, idle); and the speed at which FOLDER's
// medium takes the tree's size in one file and flushes it, which bounds a
// recovery there. Best of ROUNDS (default 3) rounds.
//
// Peak mode: writes one file of FILE_SIZE (default 1G) in FOLDER, backs it
// up and restores it, and prints each job's MB/s and the process's peak
// resident memory (VmHWM) during it.
//
// The files are freshly written, so the jobs mostly read from the page
// cache: the figures are those of the engine, not of the disk.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_job.h"
#include "bench/common/bench_util.h"
#include "bench/common/codec_limit.h"
#include "core/chunk_pipeline.h"
#include "core/job.h"
#include "core/jobs.h"
#include "crypt/zlib_codec.h"
#include "platform/env.h"
#include "platform/known_folders.h"

namespace {

namespace fs = std::filesystem;
using nv::bench::Clock;
using nv::bench::ParseSize;
using nv::bench::SecondsSince;
using nv::bench::WriteWholeFile;

constexpr size_t kFilesPerFolder = 40;
constexpr uint64_t kMaxFileSize = 4ull << 20;        // a larger source file is cut
constexpr uint64_t kCapOverMean = 3;                 // no file beyond 3 x the mean size
constexpr size_t kMaxSourcesPerCategory = 20000;     // the walk of one category stops there
constexpr size_t kSampleSize = 48u << 20;            // of the codec limit's data
constexpr const char* kPassword = "bench-password";

// Text-like bytes with a run of random bytes in every 4 KiB: the stand-in
// for a category the machine has no files of.
std::vector<uint8_t> MakeData(size_t size, uint32_t seed) {
  static const char* kWords[] = {"backup ", "image ", "folder ", "block\n", "entry ", "stored "};
  std::vector<uint8_t> data(size);
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (size_t at = 0; at < size;) {
    if (at % 4096 < 3072) {
      const char* word = kWords[next() % 6];
      while (*word && at < size) data[at++] = static_cast<uint8_t>(*word++);
    } else {
      data[at++] = static_cast<uint8_t>(next());
    }
  }
  return data;
}

// Regular files (never through a link) below the roots whose names pass keep.
template <typename Keep>
std::vector<fs::path> Collect(const std::vector<const char*>& roots, Keep keep) {
  std::vector<fs::path> found;
  for (const char* root : roots) {
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      std::error_code statError;
      if (!walk->is_regular_file(statError) || walk->is_symlink(statError)) continue;
      uint64_t size = walk->file_size(statError);
      if (statError || size == 0 || !keep(walk->path())) continue;
      found.push_back(walk->path());
      if (found.size() >= kMaxSourcesPerCategory) return found;
    }
  }
  return found;
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool ReadSource(const fs::path& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->resize(kMaxFileSize);
  in.read(reinterpret_cast<char*>(data->data()), static_cast<std::streamsize>(data->size()));
  data->resize(static_cast<size_t>(in.gcount()));
  return !data->empty();
}

struct Category {
  const char* name;
  std::vector<fs::path> sources;
  size_t next = 0;
  size_t files = 0;
  uint64_t bytes = 0;
};

struct TreeFacts {
  size_t files = 0;
  size_t folders = 0;
  uint64_t bytes = 0;
  std::vector<uint8_t> sample;  // the first bytes of the files, in the tree's mix
};

// Writes the tree, taking the categories in turn (text twice per round, as
// trees of documents hold more text than code).
bool MakeTree(nv::Env* env, const std::string& root, uint64_t total, size_t files, TreeFacts* facts) {
  std::vector<Category> categories(4);
  categories[0] = {"text", Collect({"/usr/include", "/usr/share/doc"}, [](const fs::path& p) {
                     return !EndsWith(p.string(), ".gz");
                   })};
  categories[1] = {"machine code", Collect({"/usr/bin", "/usr/lib"}, [](const fs::path& p) {
                     return !EndsWith(p.string(), ".gz") && !EndsWith(p.string(), ".py");
                   })};
  categories[2] = {"catalogues", Collect({"/usr/share/locale"}, [](const fs::path& p) {
                     return EndsWith(p.string(), ".mo");
                   })};
  categories[3] = {"compressed", Collect({"/usr/share/doc", "/usr/share/man"}, [](const fs::path& p) {
                     return EndsWith(p.string(), ".gz");
                   })};
  const int kTurns[] = {0, 1, 2, 3, 0};
  if (!env->CreateDir(root, 0700, nullptr)) return false;
  const uint64_t cap = std::max<uint64_t>(nv::kPlainChunkSize, kCapOverMean * total / std::max<size_t>(files, 1));
  std::vector<uint8_t> data;
  for (size_t made = 0; made < files && facts->bytes < total; ++made) {
    Category& category = categories[kTurns[made % std::size(kTurns)]];
    data.clear();
    while (data.empty() && category.next < category.sources.size() * 2) {
      ReadSource(category.sources[category.next % category.sources.size()], &data);
      ++category.next;
    }
    if (data.empty()) data = MakeData(1000 + (made * 7919) % 60000, static_cast<uint32_t>(made));
    data.resize(static_cast<size_t>(std::min<uint64_t>({data.size(), cap, total - facts->bytes})));
    std::string folder = root + "/d" + std::to_string(made / kFilesPerFolder);
    if (made % kFilesPerFolder == 0) {
      if (!env->CreateDir(folder, 0700, nullptr)) return false;
      ++facts->folders;
    }
    if (!WriteWholeFile(env, folder + "/f" + std::to_string(made), data)) return false;
    ++facts->files;
    facts->bytes += data.size();
    ++category.files;
    category.bytes += data.size();
    if (facts->sample.size() < kSampleSize) {
      size_t take = std::min(data.size(), kSampleSize - facts->sample.size());
      facts->sample.insert(facts->sample.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    }
  }
  for (const Category& category : categories)
    std::printf("  %-13s %6zu files %8.1f MB%s\n", category.name, category.files,
                static_cast<double>(category.bytes) / 1e6, category.sources.empty() ? " (generated)" : "");
  return true;
}

void RemoveTree(nv::Env* env, const std::string& path) {
  std::vector<nv::DirEntry> entries;
  env->ListDir(path, &entries);
  for (const nv::DirEntry& entry : entries) {
    std::string child = path + "/" + entry.name;
    if (entry.type == nv::EntryType::kDirectory)
      RemoveTree(env, child);
    else
      env->DeleteFile(child, nullptr);
  }
  env->RemoveDir(path, nullptr);
}

// Runs one backup or recovery to its end on every core; its timing, with
// negative seconds on failure.
nv::bench::Timing RunJob(nv::BackupJob& job, nv::Env* env, bool isBackup, const std::string& item,
              const std::string& image, const std::string& destination) {
  auto errors = std::make_shared<nv::ErrorQueue>();
  std::vector<std::string> items;
  if (isBackup) items.push_back(item);
  nv::bench::Stopwatch stopwatch;
  nv::bench::Timing failed;
  failed.seconds = -1;
  if (!nv::PrepareBackupJob(job, env, nv::GetSpecialFolders(), isBackup, items, image, destination,
                            kPassword, errors)) return failed;
  if (!nv::LaunchWorker(job, [&job, env] { nv::BackupThread(job, env); })) return failed;
  nv::JoinWorker(job);
  nv::bench::Timing timing = stopwatch.Stop();
  nv::ReadAccess<std::deque<nv::FileFailure>> queued(*errors);
  return queued->empty() ? timing : failed;
}

// A fresh, empty destination for a recovery.
void ClearDestination(nv::Env* env, const std::string& destination) {
  RemoveTree(env, destination);
  env->CreateDir(destination, 0700, nullptr);
}

int RunTree(nv::Env* env, const std::string& folder, uint64_t total, uint64_t files, int rounds) {
  std::string tree = folder + "/bench-tree", image = folder + "/bench-image.dfi";
  std::string destination = folder + "/bench-restored";
  RemoveTree(env, tree);
  TreeFacts facts;
  std::printf("building the tree from this machine's files:\n");
  if (!MakeTree(env, tree, total, static_cast<size_t>(files), &facts)) {
    std::fprintf(stderr, "cannot write the tree in %s\n", folder.c_str());
    return 1;
  }

  const unsigned cores = nv::DefaultPipelineWorkers();
  nv::BackupJob job;
  nv::bench::Timing backupBest, recoveryBest;  // of the fastest rounds
  double mediumBest = 1e30;
  nv::bench::CodecTimes allCores, oneCore;
  for (int round = 0; round < rounds; ++round) {
    if (!nv::bench::MeasureCodecLimit(facts.sample, facts.bytes, kPassword, &allCores, cores) ||
        !nv::bench::MeasureCodecLimit(facts.sample, facts.bytes, kPassword, &oneCore, 1)) {
      std::fprintf(stderr, "the codec failed in round %d\n", round + 1);
      return 1;
    }
    nv::bench::Timing backup = RunJob(job, env, true, tree, image, "");
    ClearDestination(env, destination);
    nv::bench::Timing recovery = RunJob(job, env, false, "", image, destination);
    if (backup.seconds < 0 || recovery.seconds < 0) {
      std::fprintf(stderr, "a job failed in round %d\n", round + 1);
      return 1;
    }
    if (backup.seconds < backupBest.seconds) backupBest = backup;
    if (recovery.seconds < recoveryBest.seconds) recoveryBest = recovery;
    double medium = nv::bench::FlushedWriteSeconds(env, folder + "/bench-medium.bin", facts.bytes);
    if (medium > 0) mediumBest = std::min(mediumBest, medium);
  }
  nv::EntryInfo imageInfo;
  env->Stat(image, &imageInfo);
  RemoveTree(env, tree);
  RemoveTree(env, destination);
  env->DeleteFile(image, nullptr);

  double mb = static_cast<double>(facts.bytes) / 1e6;
  std::printf("tree: %zu files in %zu folders, %.1f MB; image %.1f MB (%.0f%%); %u cores; best of %d\n",
              facts.files, facts.folders, mb, static_cast<double>(imageInfo.size) / 1e6,
              100.0 * static_cast<double>(imageInfo.size) / static_cast<double>(facts.bytes), cores, rounds);
  std::printf("%-9s %9s %9s %17s %17s %7s\n", "", "MB/s", "files/s", "limit, all cores", "limit, one core",
              "ratio");
  auto line = [&](const char* job, const nv::bench::Timing& timing, double all, double one) {
    const double seconds = timing.seconds;
    std::printf("%-9s %9.1f %9.0f %12.1f MB/s %12.1f MB/s %6.0f%%\n", job, mb / seconds,
                static_cast<double>(facts.files) / seconds, mb / all, mb / one, 100.0 * all / seconds);
  };
  line("backup", backupBest, allCores.encode, oneCore.encode);
  line("recovery", recoveryBest, allCores.decode, oneCore.decode);
  std::printf("cores during the jobs: backup %s; recovery %s\n", nv::bench::CpuShares(backupBest, cores).c_str(),
              nv::bench::CpuShares(recoveryBest, cores).c_str());
  // A recovery writes the tree and flushes it before the names appear, so
  // the medium bounds it too.
  std::printf("the medium writes and flushes the tree's size at %.1f MB/s; recovery / medium %.0f%%\n",
              mb / mediumBest, 100.0 * mediumBest / recoveryBest.seconds);
  return 0;
}

// The process's peak resident memory in KiB (VmHWM), or 0 when unknown.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Starts a new peak at the present resident size; false where the kernel
// cannot.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Writes a file of size bytes, a mix of text-like and random data, 4 MiB at
// a time.
bool WriteLargeFile(nv::Env* env, const std::string& path, uint64_t size) {
  nv::OpenOptions options;
  options.access = nv::Access::kReadWrite;
  options.disposition = nv::Disposition::kCreateAlways;
  std::unique_ptr<nv::File> file = env->Open(path, options, nullptr);
  if (!file) return false;
  const std::vector<uint8_t> piece = MakeData(4u << 20, 3);
  for (uint64_t written = 0; written < size;) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - written));
    size_t done = 0;
    if (!file->Write(piece.data(), length, &done) || done != length) return false;
    written += length;
  }
  return true;
}

int RunPeak(nv::Env* env, const std::string& folder, uint64_t size) {
  std::string source = folder + "/bench-large.bin", image = folder + "/bench-large.dfi";
  std::string destination = folder + "/bench-large-restored";
  if (!WriteLargeFile(env, source, size)) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    return 1;
  }
  nv::BackupJob job;
  bool reset = ResetPeak();
  long before = PeakKib();
  double backup = RunJob(job, env, true, source, image, "").seconds;
  long backupPeak = PeakKib();
  ClearDestination(env, destination);
  ResetPeak();
  double recovery = RunJob(job, env, false, "", image, destination).seconds;
  long recoveryPeak = PeakKib();
  env->DeleteFile(source, nullptr);
  env->DeleteFile(image, nullptr);
  RemoveTree(env, destination);
  if (backup < 0 || recovery < 0) {
    std::fprintf(stderr, "a job failed\n");
    return 1;
  }
  double mb = static_cast<double>(size) / 1e6;
  std::printf("one file of %.1f MB, %u cores; peak resident memory (VmHWM)%s; before the jobs %.1f MiB\n", mb,
              nv::DefaultPipelineWorkers(), reset ? " of each job" : " of the process", before / 1024.0);
  std::printf("backup   %8.1f MB/s   peak %6.1f MiB\n", mb / backup, backupPeak / 1024.0);
  std::printf("recovery %8.1f MB/s   peak %6.1f MiB\n", mb / recovery, recoveryPeak / 1024.0);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: backup_bench FOLDER [TOTAL_SIZE [FILES [ROUNDS]]]\n"
               "       backup_bench --peak FOLDER [FILE_SIZE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  nv::Env* env = nv::Env::Default();
  if (argc >= 2 && std::string(argv[1]) == "--peak") {
    uint64_t size = 1ull << 30;
    if (argc < 3 || argc > 4 || (argc > 3 && !ParseSize(argv[3], &size))) return Usage();
    if (!nv::bench::PrepareFolder(env, argv[2])) {
      std::fprintf(stderr, "cannot use the folder %s\n", argv[2]);
      return 1;
    }
    return RunPeak(env, argv[2], size);
  }
  uint64_t total = 300ull * 1000 * 1000, files = 9000;
  int rounds = 3;
  if (argc < 2 || argc > 5 || (argc > 2 && !ParseSize(argv[2], &total)) ||
      (argc > 3 && !ParseSize(argv[3], &files)) || (argc > 4 && (rounds = std::atoi(argv[4])) < 1))
    return Usage();
  if (!nv::bench::PrepareFolder(env, argv[1])) {
    std::fprintf(stderr, "cannot use the folder %s\n", argv[1]);
    return 1;
  }
  return RunTree(env, argv[1], total, files, rounds);
}
