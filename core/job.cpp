/*
 * Carries out the job protocol: the pause check point a worker calls, the locked error and done
 * queues, the current-file slot, and the starting and joining of the worker thread. LaunchWorker
 * moves a stopped job to running, and the thread it creates sets the job back to stopped after the
 * body returns. AbortAndJoin and the destructor ask for a stop and then wait. A queue is drained
 * by copying it out under its write lock and clearing it, so each failure or item is handed out
 * once.
 */
#include "core/job.h"

#include <system_error>

#include "core/messages.h"
#include "platform/clock.h"

namespace nv {

JobStatus::~JobStatus() { AbortAndJoin(*this); }

bool PauseCheckPoint(JobStatus& job) {
  // When the worker's state already matches the command, the loop is skipped.
  if (job.command == job.state) return true;
  for (;;) {
    // Each pass reads both values afresh, so a command changed during a sleep is seen on the next
    // pass.
    JobState command = job.command;
    JobState state = job.state;
    if (command == JOB_RUNNING && state == JOB_PAUSED) {
      job.state = JOB_RUNNING;
      return true;
    }
    // An abort is checked on every pass, so a paused worker notices it within about pauseSleepMs.
    if (command == JOB_STOPPED) return false;
    if (command == JOB_PAUSED || state == JOB_PAUSED) {
      job.state = JOB_PAUSED;
      SleepMs(job.pauseSleepMs);
      continue;
    }
    return true;  // a pause withdrawn before it took effect
  }
}

void QueueError(const std::shared_ptr<ErrorQueue>& queue, const std::string& path, FILE_OPERATION_ERROR kind,
                const std::string& reason) {
  if (!queue) return;
  WriteAccess<std::deque<FileFailure>> access(*queue);
  access->push_back({path, kind, reason});
}

void QueueError(const std::shared_ptr<ErrorQueue>& queue, const std::string& path, FILE_OPERATION_ERROR kind,
                FsError why) {
  // kOk gives an empty reason, so FailureReason falls back to the text for the kind.
  QueueError(queue, path, kind, why == FsError::kOk ? std::string() : std::string(FsErrorText(why)));
}

std::vector<FileFailure> DrainErrors(ErrorQueue& queue) {
  WriteAccess<std::deque<FileFailure>> access(queue);
  std::vector<FileFailure> failures(access->begin(), access->end());
  access->clear();
  return failures;
}

std::string FailureReason(const FileFailure& failure) {
  // A reason given at queue time takes precedence over the text for the kind.
  if (!failure.reason.empty()) return failure.reason;
  switch (failure.kind) {
    case FOE_NONE: return "";
    case FOE_NOT_FOUND: return msg::kReasonNotFound;
    case FOE_READ_FAILED: return msg::kReasonReadFailed;
    case FOE_WRITE_FAILED: return msg::kReasonWriteFailed;
    case FOE_BAD_PASSWORD: return msg::kReasonBadPassword;
    case FOE_BAD_FORMAT: return msg::kReasonBadFormat;
    case FOE_CREATE_FAILED: return msg::kReasonCreateFailed;
    case FOE_COMPRESS_FAILED: return msg::kReasonCompressFailed;
  }
  // A kind outside the listed cases gives no text.
  return "";
}

namespace {

void NoteDone(JobStatus& job, const std::string& path, bool folder) {
  const std::shared_ptr<DoneQueue>& queue = job.doneItems;
  if (!queue) return;
  WriteAccess<std::deque<DoneItem>> access(*queue);
  access->push_back({path, folder});
}

}  // namespace

void NoteFileDone(JobStatus& job, const std::string& path, uint64_t bytes) {
  job.fileBytesDone += bytes;
  ++job.filesDone;
  NoteDone(job, path, false);
}

void NoteFolderDone(JobStatus& job, const std::string& path) {
  ++job.foldersDone;
  NoteDone(job, path, true);
}

std::vector<DoneItem> DrainDoneItems(DoneQueue& queue) {
  WriteAccess<std::deque<DoneItem>> access(queue);
  std::vector<DoneItem> items(access->begin(), access->end());
  access->clear();
  return items;
}

void SetCurrentFile(JobStatus& job, const std::string& path) {
  WriteAccess<std::string> access(job.currentFile);
  *access = path;
}

std::string GetCurrentFile(JobStatus& job) {
  ReadAccess<std::string> access(job.currentFile);
  return *access;
}

bool LaunchWorker(JobStatus& job, std::function<void()> body) {
  if (job.state != JOB_STOPPED) return false;
  // The finished thread must be joined before job.worker is assigned again, because assigning to a
  // joinable std::thread calls std::terminate.
  JoinWorker(job);  // the last run has set JOB_STOPPED as its final act
  job.filesDone = 0;
  job.foldersDone = 0;
  job.fileBytesDone = 0;
  // The command is set before the state, as the header describes.
  job.command = JOB_RUNNING;
  job.state = JOB_RUNNING;
  try {
    // The thread holds job by reference, so the record must outlive it; the destructors abort and
    // join for this.
    job.worker = std::thread([&job, body = std::move(body)] {
      body();
      job.errors.reset();  // the last append is done; the queue lives on with its other owners
      job.command = JOB_STOPPED;
      job.state = JOB_STOPPED;
    });
  } catch (const std::system_error&) {
    job.state = JOB_STOPPED;
    job.command = JOB_STOPPED;
    return false;
  }
  return true;
}

void AbortAndJoin(JobStatus& job) {
  // Only a job that is not already stopped is asked to stop.
  if (job.state != JOB_STOPPED) job.command = JOB_STOPPED;
  JoinWorker(job);
}

void JoinWorker(JobStatus& job) {
  // Joining from the worker thread itself would throw, so a call made on the worker skips the
  // join.
  if (job.worker.joinable() && job.worker.get_id() != std::this_thread::get_id()) job.worker.join();
}

}  // namespace nv
