/*
 * Tests the job control shared by a front end and one worker thread: a JobStatus holds the state
 * the worker reports and the command the front end sets. LaunchWorker starts a body only from the
 * stopped state and sets both to running; the body calls PauseCheckPoint to wait while paused and
 * to learn when to leave. JoinWorker, AbortAndJoin and destroying the status end the run with the
 * state stopped. Failures go to a shared error queue that the worker appends to and the front end
 * drains.
 */
#include "core/job.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace nv {
namespace {

using namespace std::chrono_literals;

// Waits up to five seconds for a condition another thread brings about.
template <typename Condition>
bool Eventually(Condition condition) {
  // Polls every millisecond and gives up after five seconds, so a hung worker fails the test
  // instead of blocking it.
  auto end = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(PauseCheckPointTest, GoesOnOrLeavesAtOnceWithoutAPause) {
  JobStatus job;
  job.state = JOB_RUNNING;
  job.command = JOB_RUNNING;
  // With no pause asked, the checkpoint returns true while the command is running and false once
  // it is stopped, without waiting in either case.
  EXPECT_TRUE(PauseCheckPoint(job));
  job.command = JOB_STOPPED;
  EXPECT_FALSE(PauseCheckPoint(job));
  EXPECT_EQ(job.state.load(), JOB_RUNNING);  // the worker stops itself later
}

TEST(PauseCheckPointTest, PausedWorkerWaitsForResumeOrAbort) {
  // Each round pauses a worker and then sends one command: running resumes it, stopped ends it.
  for (JobState next : {JOB_RUNNING, JOB_STOPPED}) {
    SCOPED_TRACE(next);
    JobStatus job;
    job.pauseSleepMs = 5;
    job.state = JOB_RUNNING;
    job.command = JOB_PAUSED;
    std::atomic<int> result{-1};
    std::thread worker([&] { result = PauseCheckPoint(job) ? 1 : 0; });
    // The worker reports the pause itself by moving its state to paused.
    ASSERT_TRUE(Eventually([&] { return job.state == JOB_PAUSED; }));
    // Fifty milliseconds later it must still wait inside PauseCheckPoint, with no result yet.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(job.state.load(), JOB_PAUSED);
    job.command = next;
    worker.join();
    // Resuming returns true and puts the state back to running; stopping returns false.
    EXPECT_EQ(result.load(), next == JOB_RUNNING ? 1 : 0);
    if (next == JOB_RUNNING) {
      EXPECT_EQ(job.state.load(), JOB_RUNNING);
    }
  }
}

TEST(LaunchWorkerTest, RunsTheBodyAndStopsAtTheEnd) {
  JobStatus job;
  std::promise<void> gate;
  // The gate holds the body inside its run, so the running state can be seen and a second launch
  // tried while the first is live.
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<bool> ran{false};
  ASSERT_TRUE(LaunchWorker(job, [&] {
    ran = true;
    open.wait();
  }));
  EXPECT_EQ(job.state.load(), JOB_RUNNING);
  EXPECT_EQ(job.command.load(), JOB_RUNNING);
  // A second launch while running fails, and its body never runs.
  EXPECT_FALSE(LaunchWorker(job, [] { ADD_FAILURE() << "second run started"; }));
  gate.set_value();
  // Waits for the body to return; afterwards state and command are both stopped.
  JoinWorker(job);
  EXPECT_TRUE(ran);
  EXPECT_EQ(job.state.load(), JOB_STOPPED);
  EXPECT_EQ(job.command.load(), JOB_STOPPED);

  std::atomic<int> runs{0};
  ASSERT_TRUE(LaunchWorker(job, [&] { ++runs; }));  // the next run may start
  JoinWorker(job);
  EXPECT_EQ(runs.load(), 1);
}

TEST(LaunchWorkerTest, RefusesUnlessStopped) {
  // Launch is refused from running and from paused alike, and the state is left as it was.
  for (JobState state : {JOB_RUNNING, JOB_PAUSED}) {
    JobStatus job;
    job.state = state;
    EXPECT_FALSE(LaunchWorker(job, [] { ADD_FAILURE() << "started while not stopped"; }));
    EXPECT_EQ(job.state.load(), state);
    // Put back to stopped before the status is destroyed, since no worker was started to do it.
    job.state = JOB_STOPPED;
  }
}

TEST(LaunchWorkerTest, AbortEndsAWorkerAndDestructionWaitsForIt) {
  JobStatus job;
  job.pauseSleepMs = 5;
  // The body loops until PauseCheckPoint returns false, which a stop command brings about.
  ASSERT_TRUE(LaunchWorker(job, [&] {
    while (PauseCheckPoint(job)) std::this_thread::sleep_for(1ms);
  }));
  job.command = JOB_PAUSED;
  ASSERT_TRUE(Eventually([&] { return job.state == JOB_PAUSED; }));
  // AbortAndJoin ends a paused worker, not only a running one.
  AbortAndJoin(job);
  EXPECT_EQ(job.state.load(), JOB_STOPPED);

  std::atomic<bool> finished{false};
  auto owned = std::make_unique<JobStatus>();
  JobStatus& running = *owned;
  ASSERT_TRUE(LaunchWorker(running, [&] {
    while (PauseCheckPoint(running)) std::this_thread::sleep_for(1ms);
    finished = true;
  }));
  // finished is already true when reset returns, so destroying the status stopped the worker's
  // loop and waited for it to end.
  owned.reset();
  EXPECT_TRUE(finished);
}

// The window that made a queue may be destroyed while its job still runs: the
// job's own reference keeps the queue alive for the worker's appends, and
// goes when the worker ends.
TEST(LaunchWorkerTest, TheErrorQueueOutlivesTheFrontEndThatMadeIt) {
  JobStatus job;
  auto queue = std::make_shared<ErrorQueue>();
  std::weak_ptr<ErrorQueue> watch = queue;
  // The job holds its own reference to the queue beside the one kept here.
  job.errors = queue;
  std::promise<void> frontEndGone;
  std::shared_future<void> gone = frontEndGone.get_future().share();
  std::atomic<size_t> queued{0};
  ASSERT_TRUE(LaunchWorker(job, [&] {
    // The body waits until the front end's reference is dropped, so every append runs with only
    // the job's reference left.
    gone.wait();
    for (int i = 0; i < 100; ++i) QueueError(job.errors, "/f" + std::to_string(i), FOE_WRITE_FAILED);
    queued = ReadAccess<std::deque<FileFailure>>(*job.errors)->size();
  }));
  queue.reset();
  frontEndGone.set_value();
  JoinWorker(job);
  EXPECT_EQ(queued.load(), 100u);
  // After the join the queue is gone and job.errors is null, so the job's reference was dropped
  // when the run ended.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(job.errors, nullptr);
}

TEST(JobTest, ErrorsGoToTheQueueInOrderOrAreDropped) {
  QueueError(nullptr, "/a", FOE_READ_FAILED);  // nothing to do, nothing to crash
  auto queue = std::make_shared<ErrorQueue>();
  std::thread worker([&] {
    QueueError(queue, "/a", FOE_READ_FAILED);
    // An FsError given with the failure is stored as its words.
    QueueError(queue, "/b", FOE_WRITE_FAILED, FsError::kNoSpace);
    QueueError(queue, "/c", FOE_BAD_FORMAT, "the image ends inside a file");
  });
  worker.join();
  EXPECT_FALSE(queue->lock().IsWritable());  // left unlocked
  // DrainErrors returns the failures in the order they were queued and leaves the queue empty.
  std::vector<FileFailure> failures = DrainErrors(*queue);
  EXPECT_EQ(failures, (std::vector<FileFailure>{{"/a", FOE_READ_FAILED, ""},
                                                {"/b", FOE_WRITE_FAILED, "disk full"},
                                                {"/c", FOE_BAD_FORMAT, "the image ends inside a file"}}));
  EXPECT_TRUE(queue->value.empty());
  // What the user reads: the reason, or a few words for the kind.
  EXPECT_EQ(FailureReason(failures[0]), "cannot be read");
  EXPECT_EQ(FailureReason(failures[1]), "disk full");
  EXPECT_EQ(FailureReason({"/d", FOE_BAD_PASSWORD, ""}), "wrong password");
}

TEST(JobTest, CurrentFileCrossesThreads) {
  JobStatus job;
  // Empty before any file was set.
  EXPECT_EQ(GetCurrentFile(job), "");
  std::thread worker([&] { SetCurrentFile(job, "/data/f"); });
  worker.join();
  EXPECT_EQ(GetCurrentFile(job), "/data/f");
}

}  // namespace
}  // namespace nv
