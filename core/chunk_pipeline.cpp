/*
 * Runs chunk transforms on worker threads while completing the chunks in submission order on the
 * owning thread. The owner appends each chunk to inFlight_ and gathers transforms in gathering_
 * until they weigh batch_. A full group goes to queued_, where workers take whole groups;
 * StartWorkerIfAllBusy starts workers only as they are needed. The mutex guards each chunk's
 * state, queued_, idle_, stopping_ and waitingFor_, and a transform runs only on the thread that
 * moved its chunk out of kWaiting. Completions are popped from the front of inFlight_ on the
 * owner, and cancels_ lets Submit see that a completion it ran called Cancel.
 */
#include "core/chunk_pipeline.h"

#include <system_error>
#include <utility>

namespace nv {

unsigned DefaultPipelineWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

ChunkPipeline::ChunkPipeline(unsigned workers, size_t capacity, size_t batch) {
  maxWorkers_ = workers == 0 ? DefaultPipelineWorkers() : workers;
  batch_ = batch == 0 ? 1 : batch;
  // Example: with 8 workers and batch 1 the default capacity is 32; with batch 4 it is 128.
  capacity_ = capacity == 0 ? size_t{4} * maxWorkers_ * batch_ : capacity;
}

bool ChunkPipeline::StartWorkerIfAllBusy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // idle_ counts workers blocked in WorkerLoop's wait, and the group about to be queued needs
    // one more than the groups already queued. Example: 2 idle with 1 queued gives 2 >= 2, so no
    // thread is started.
    if (idle_ >= queued_.size() + 1) return true;
  }
  // Once a thread has failed to start, none is tried again, but earlier workers still take queued
  // groups.
  if (threads_.size() >= maxWorkers_ || threadsFailed_) return !threads_.empty();
  try {
    threads_.emplace_back(&ChunkPipeline::WorkerLoop, this);
  } catch (const std::system_error&) {
    threadsFailed_ = true;  // fewer workers, or none: transforms then run inline
  }
  return !threads_.empty();
}

ChunkPipeline::~ChunkPipeline() {
  // Cancel empties queued_ and waits for running transforms first, so the workers woken by
  // stopping_ find nothing left and return.
  Cancel();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ChunkPipeline::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    --idle_;
    // Reached with an empty queue only when stopping_ is set; groups still queued are taken before
    // any worker exits.
    if (queued_.empty()) return;
    Group group = std::move(queued_.front());
    queued_.pop_front();
    for (const std::shared_ptr<Chunk>& chunk : group) {
      if (chunk->state != ChunkState::kWaiting) continue;  // cancelled meanwhile
      chunk->state = ChunkState::kRunning;
      lock.unlock();
      chunk->transform();
      lock.lock();
      chunk->state = ChunkState::kFinished;
      // Only the owner waits on finished_, one chunk at a time, so a worker signals only when it
      // has finished that chunk.
      if (waitingFor_ == chunk.get()) finished_.notify_one();
    }
  }
}

void ChunkPipeline::HandOverGroup() {
  if (gathering_.empty()) return;
  Group group = std::move(gathering_);
  gathering_.clear();
  gatheringWeight_ = 0;
  // No worker runs and none could be started, so the group's transforms run here on the owner
  // before Submit returns.
  if (!StartWorkerIfAllBusy()) {
    for (const std::shared_ptr<Chunk>& chunk : group) {
      chunk->transform();
      chunk->state = ChunkState::kFinished;
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(group));
  }
  work_.notify_one();
}

void ChunkPipeline::Submit(Transform transform, Completion completion, size_t weight) {
  // Kept so that a Cancel made by a completion in the loop below can be detected.
  const uint64_t cancels = cancels_;
  weight = weight == 0 ? 1 : weight;
  while (!inFlight_.empty() && inFlightWeight_ + weight > capacity_) CompleteOldest(true);
  // A completion run while making room cancelled what came after it, and
  // this chunk comes after it too.
  if (cancels_ != cancels) return;
  auto chunk = std::make_shared<Chunk>();
  chunk->transform = std::move(transform);
  chunk->completion = std::move(completion);
  chunk->weight = weight;
  if (!chunk->transform) {
    chunk->state = ChunkState::kFinished;
  } else {
    gathering_.push_back(chunk);
    gatheringWeight_ += weight;
    if (gatheringWeight_ >= batch_) HandOverGroup();
  }
  inFlightWeight_ += weight;
  inFlight_.push_back(std::move(chunk));
  CompleteFinished();
}

void ChunkPipeline::Drain() {
  while (!inFlight_.empty()) CompleteOldest(true);
}

void ChunkPipeline::Cancel() {
  ++cancels_;
  gathering_.clear();
  gatheringWeight_ = 0;
  {
    // Chunks no worker has started are never transformed.
    std::lock_guard<std::mutex> lock(mutex_);
    // Done under the mutex: a worker has either already set a chunk running, and CompleteOldest
    // below waits for it, or it will find the chunk finished and skip it.
    for (const std::shared_ptr<Chunk>& chunk : inFlight_)
      if (chunk->state == ChunkState::kWaiting) chunk->state = ChunkState::kFinished;
    queued_.clear();
  }
  while (!inFlight_.empty()) CompleteOldest(false);
}

void ChunkPipeline::CompleteOldest(bool run) {
  std::shared_ptr<Chunk> chunk = std::move(inFlight_.front());
  inFlight_.pop_front();
  inFlightWeight_ -= chunk->weight;
  // The oldest chunk may still be gathering: hand it over before waiting.
  if (!gathering_.empty() && chunk == gathering_.front()) HandOverGroup();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (chunk->state == ChunkState::kWaiting) {
      // No worker has started it: the owner runs it rather than sleep.
      chunk->state = ChunkState::kRunning;
      lock.unlock();
      chunk->transform();
      lock.lock();
      chunk->state = ChunkState::kFinished;
    }
    waitingFor_ = chunk.get();
    finished_.wait(lock, [&chunk] { return chunk->state == ChunkState::kFinished; });
    waitingFor_ = nullptr;
  }
  // Runs after the mutex is released, so a completion may call Cancel without deadlocking.
  if (run) chunk->completion();
}

void ChunkPipeline::CompleteFinished() {
  while (!inFlight_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (inFlight_.front()->state != ChunkState::kFinished) return;
    }
    CompleteOldest(true);
  }
}

}  // namespace nv
