// Chunk transforms on every core, with their results taken in order.
//
// The owning thread (a job's worker) reads a chunk, submits its transform
// (compress and encipher, or decipher and inflate) to the pool, and goes on
// reading; the pool runs up to `workers` transforms at once. Each chunk's
// completion (writing it out, counting progress, the pause check) runs back
// on the owning thread, strictly in the order the chunks were submitted,
// whichever transform finished first. A chunk weighs 1 unless its Submit
// says more (the chunks of a file handed over together, say); chunks of at
// most `capacity` weight in all are in flight: a Submit that would exceed it
// first completes the oldest, so memory stays bounded however large the file
// or the tree. Chunks of different files may be in flight together; the
// owner keeps per-file state in its completions.
//
// Small chunks (the one block of a small file, a file's flush on tmpfs) cost
// less to transform than to wake a worker for, so the owner may hand them
// over in groups of up to `batch` weight: one worker runs a group's
// transforms one after the other, and each chunk still completes on its own,
// in order. A group is handed over when full, or as soon as the owner would
// wait for one of its chunks. An owner that needs a chunk no worker has
// started yet runs its transform itself instead of sleeping.
//
// Only the owning thread calls the member functions; a completion may call
// Cancel to drop the chunks after it (a failed write). A transform must not
// touch what a completion or the owner changes; it owns its chunk's buffers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nv {

// The machine's cores (at least 1): the default number of workers.
unsigned DefaultPipelineWorkers();

class ChunkPipeline {
 public:
  using Transform = std::function<void()>;   // runs on a worker
  using Completion = std::function<void()>;  // runs on the owning thread, in order

  // workers 0 means DefaultPipelineWorkers(); capacity 0 means 4 groups of
  // `batch` weight per worker.
  // Worker threads start as transforms find all earlier ones busy, up to
  // `workers`, so a pipeline that gets little work starts few. Where no
  // thread can be started, transforms run inline in Submit.
  explicit ChunkPipeline(unsigned workers = 0, size_t capacity = 0, size_t batch = 1);
  // Waits for the transforms in flight; their completions are not run.
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  // Queues a chunk of `weight` (at least 1). While it would take the weight
  // in flight past `capacity`, completes the oldest first (waiting for its
  // transform); afterwards completes every chunk at the front whose
  // transform has already finished, so output and progress keep up with the
  // workers. An empty transform is finished at
  // once, without a worker: its completion only keeps its place in the order
  // (a file's end, a failure found before any chunk of it was read). When a
  // completion run to make room calls Cancel, this chunk is dropped as well.
  void Submit(Transform transform, Completion completion, size_t weight = 1);
  // Completes every chunk in flight, in order.
  void Drain();
  // Completes the chunks at the front whose transforms have finished,
  // without waiting for any.
  void Poll() { CompleteFinished(); }
  // Waits for the transforms in flight and drops their completions (an abort
  // or a failure: nothing more is written).
  void Cancel();

  // The weight of the chunks in flight.
  size_t InFlight() const { return inFlightWeight_; }
  unsigned Workers() const { return maxWorkers_; }
  size_t Capacity() const { return capacity_; }

 private:
  enum class ChunkState { kWaiting, kRunning, kFinished };  // guarded by mutex_
  struct Chunk {
    Transform transform;
    Completion completion;
    ChunkState state = ChunkState::kWaiting;
    size_t weight = 1;
  };
  using Group = std::vector<std::shared_ptr<Chunk>>;

  void WorkerLoop();
  // Starts one more worker when none is idle for the group about to be
  // queued and the limit allows; false when no worker runs at all.
  bool StartWorkerIfAllBusy();
  // Hands the group being gathered to the workers (or runs it inline when
  // there are none).
  void HandOverGroup();
  // Waits for the oldest chunk's transform (running it on the owner's thread
  // when no worker has started it), removes it and runs its completion when
  // `run` is true.
  void CompleteOldest(bool run);
  void CompleteFinished();

  unsigned maxWorkers_;
  size_t capacity_;
  size_t batch_;
  Group gathering_;  // owner's thread only: transforms not yet handed over
  size_t gatheringWeight_ = 0;
  size_t inFlightWeight_ = 0;  // owner's thread only
  std::vector<std::thread> threads_;
  bool threadsFailed_ = false;
  std::deque<std::shared_ptr<Chunk>> inFlight_;  // owner's view, submission order
  uint64_t cancels_ = 0;                         // calls of Cancel, owner's thread only

  std::mutex mutex_;
  std::condition_variable work_;      // a group is queued, or stopping
  std::condition_variable finished_;  // the transform waitingFor_ names finished
  const Chunk* waitingFor_ = nullptr;  // the chunk the owner sleeps for
  std::deque<Group> queued_;          // not yet taken by a worker
  bool stopping_ = false;
  size_t idle_ = 0;  // workers waiting for a transform
};

}  // namespace nv
