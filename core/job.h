// What every job record has, and the protocol its worker follows.
//
// The front end writes `command` (run, pause, abort); the worker writes `state`
// and the progress fields. Both are atomics read without a lock; the current
// file and the error queue have their own locks.
//
// Every job is started the same way: Start<Job>(manager, what to work on,
// the password where one is needed, the error queue, StartRefusal* why),
// true when a worker was started, else false with *why telling the reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/records.h"
#include "platform/env.h"

namespace nv {

// A file or folder a job has finished with, as a front end lists it.
struct DoneItem {
  std::string path;
  bool folder = false;
};
using DoneQueue = CSyncData<std::deque<DoneItem>>;

struct JobStatus {
  JobStatus() = default;
  JobStatus(const JobStatus&) = delete;
  JobStatus& operator=(const JobStatus&) = delete;
  // Derived records abort and join in their own destructors, before their
  // fields go; this one is the last guard.
  ~JobStatus();

  std::atomic<JobState> state{JOB_STOPPED};
  std::atomic<JobState> command{JOB_STOPPED};
  CSyncData<std::string> currentFile;
  // Where the worker queues failures; null drops them. Shared with whoever
  // drains it, and held by the job until its worker has ended, so a front
  // end that goes away while the job runs leaves the queue alive for it.
  std::shared_ptr<ErrorQueue> errors;
  // Percent of the whole job done, 0 to 100; the one figure a display shows.
  std::atomic<double> totalPercent{0.0};
  std::atomic<uint64_t> totalBytes{0};
  std::atomic<uint64_t> doneBytes{0};
  // What the run has finished, for a summary: files shredded, encrypted,
  // decrypted, stored or restored whole; folders removed, stored or created;
  // and the size of those files. Set to 0 when a run starts.
  std::atomic<uint64_t> filesDone{0};
  std::atomic<uint64_t> foldersDone{0};
  std::atomic<uint64_t> fileBytesDone{0};
  // Set by a front end that lists each item as it is finished; null (the
  // default) and the worker only counts.
  std::shared_ptr<DoneQueue> doneItems;

  // How long a paused worker sleeps between two looks at `command`.
  uint32_t pauseSleepMs = 500;
  // The worker thread of the last run; joined before the next run and on destruction.
  std::thread worker;
};

// Why a start call started nothing.
enum class StartRefusal {
  kNone,
  kBusy,             // a run of that job is under way
  kNothingToDo,      // no item, or no file to process
  kPasswordRefused,  // too long to key the cipher
  kProtected,        // an item or output place the protected-path guard refuses
  kNoThread,         // no worker could be set up: no thread, or no memory for its buffers
};

// The pause check point. Returns true to go on working, false when the job was
// aborted (the command is JOB_STOPPED). While paused it sleeps pauseSleepMs at a
// time, with `state` JOB_PAUSED.
bool PauseCheckPoint(JobStatus& job);

// Appends (path, kind, reason) to the queue under its write lock; a null
// queue drops it.
void QueueError(const std::shared_ptr<ErrorQueue>& queue, const std::string& path, FILE_OPERATION_ERROR kind,
                const std::string& reason = "");
// The same with the reason a file system error gives.
void QueueError(const std::shared_ptr<ErrorQueue>& queue, const std::string& path, FILE_OPERATION_ERROR kind,
                FsError why);
// Takes every queued failure out of the queue, in order.
std::vector<FileFailure> DrainErrors(ErrorQueue& queue);

// Counts a finished file (with its size) or folder, and queues its path when
// the front end asked for doneItems.
void NoteFileDone(JobStatus& job, const std::string& path, uint64_t bytes);
void NoteFolderDone(JobStatus& job, const std::string& path);
// Takes every queued finished item out of the queue, in order.
std::vector<DoneItem> DrainDoneItems(DoneQueue& queue);

// Sets the job's current file under its write lock.
void SetCurrentFile(JobStatus& job, const std::string& path);
std::string GetCurrentFile(JobStatus& job);

// Starts a run: sets `command` and then `state` to JOB_RUNNING and runs body on
// a new worker thread, after which the worker lets go of the error queue and
// sets `command` and `state` to JOB_STOPPED. Sets the done counters to 0
// first. Refuses (false) unless `state` is JOB_STOPPED; when no thread can be
// created it puts both back to JOB_STOPPED and returns false.
bool LaunchWorker(JobStatus& job, std::function<void()> body);

// Asks a running job to stop and waits until its worker has ended.
void AbortAndJoin(JobStatus& job);

// Waits until the worker of the last run has ended (without asking it to stop).
void JoinWorker(JobStatus& job);

}  // namespace nv
