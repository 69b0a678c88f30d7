// What the runner's tests share: a manager on a scratch folder over the
// fault-injecting Env, a gate that holds a job's worker at a chosen moment,
// and the clean-up of the process's log window.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/core_manager.h"
#include "core/job.h"
#include "runner/log_dlg.h"
#include "tests/platform/file_bytes.h"
#include "tests/platform/temp_dir.h"
#include "tests/skin/test_skin.h"
#include "tests/support/fault_env.h"

namespace nv::test {

// Holds the worker at the first file write it makes until the test opens the
// gate, so the test can look at a job that is really running.
class WorkerGate {
 public:
  ~WorkerGate() { Open(); }

  void HoldFirstWrite(FaultEnv& env) {
    env.SetHook([this](FaultEnv::Op op, const std::string&) {
      if (op == FaultEnv::Op::kWrite) Wait();
    });
  }
  // True once the worker waits at the gate (within 20 s).
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Closed again, for the next run; the worker of the last run must be done.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    held_ = false;
  }

 private:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (open_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

inline SpecialFolders ScratchFolders(const std::string& root) {
  SpecialFolders folders;
  folders.systemDriveRoot = "/";
  folders.localAppData = root + "/appdata";
  return folders;
}

// Waits until the job's state is not `state` (within 20 s).
inline bool WaitWhileState(const JobStatus& job, JobState state) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (job.state == state && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return job.state != state;
}

// Deletes the windows that asked to be deleted once the event loop runs.
inline void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() {
    manager.Init();
    for (JobStatus* job : {static_cast<JobStatus*>(&manager.shredJob), static_cast<JobStatus*>(&manager.cryptoJob),
                           static_cast<JobStatus*>(&manager.backupJob)}) {
      job->pauseSleepMs = 5;
    }
  }
  void TearDown() override {
    gate.Open();
    DestroyLogWindow();
    RunDeferredDeletes();
  }

  std::string Path(const std::string& relative) const { return dir.path() + "/" + relative; }
  // Writes the files and puts them on the shred list, in that order.
  std::vector<uint32_t> ShredItems(const std::vector<std::string>& names, size_t size = 1000) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      paths.push_back(Path(name));
      testing::WriteBytes(paths.back(), std::string(size, 'x'));
    }
    std::vector<uint32_t> ids;
    std::vector<std::string> overlapping, refused;
    manager.AddShredItems(paths, &ids, &overlapping, &refused);
    EXPECT_EQ(ids.size(), names.size());
    return ids;
  }

  TestSkin skin;
  testing::TempDir dir;
  SpecialFolders folders = ScratchFolders(dir.path());
  FaultEnv faults{Env::Default()};
  WorkerGate gate;
  CCoreManager manager{&faults, folders};
};

}  // namespace nv::test
