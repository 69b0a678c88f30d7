#include "core/chunk_pipeline.h"

#include <system_error>
#include <utility>

namespace nv {

unsigned DefaultPipelineWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

ChunkPipeline::ChunkPipeline(unsigned workers, size_t capacity) {
  maxWorkers_ = workers == 0 ? DefaultPipelineWorkers() : workers;
  capacity_ = capacity == 0 ? size_t{4} * maxWorkers_ : capacity;
}

bool ChunkPipeline::StartWorkerIfAllBusy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_ >= queued_.size() + 1) return true;
  }
  if (threads_.size() >= maxWorkers_ || threadsFailed_) return !threads_.empty();
  try {
    threads_.emplace_back(&ChunkPipeline::WorkerLoop, this);
  } catch (const std::system_error&) {
    threadsFailed_ = true;  // fewer workers, or none: transforms then run inline
  }
  return !threads_.empty();
}

ChunkPipeline::~ChunkPipeline() {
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
    if (queued_.empty()) return;
    std::shared_ptr<Chunk> chunk = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    chunk->transform();
    lock.lock();
    chunk->finished = true;
    finished_.notify_all();
  }
}

void ChunkPipeline::Submit(Transform transform, Completion completion) {
  const uint64_t cancels = cancels_;
  while (inFlight_.size() >= capacity_) CompleteOldest(true);
  // A completion run while making room cancelled what came after it, and
  // this chunk comes after it too.
  if (cancels_ != cancels) return;
  auto chunk = std::make_shared<Chunk>();
  chunk->transform = std::move(transform);
  chunk->completion = std::move(completion);
  if (!chunk->transform || !StartWorkerIfAllBusy()) {
    if (chunk->transform) chunk->transform();
    chunk->finished = true;
    inFlight_.push_back(std::move(chunk));
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queued_.push_back(chunk);
    }
    work_.notify_one();
    inFlight_.push_back(std::move(chunk));
  }
  CompleteFinished();
}

void ChunkPipeline::Drain() {
  while (!inFlight_.empty()) CompleteOldest(true);
}

void ChunkPipeline::Cancel() {
  ++cancels_;
  {
    // Chunks no worker has taken yet are never transformed.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Chunk>& chunk : queued_) chunk->finished = true;
    queued_.clear();
  }
  while (!inFlight_.empty()) CompleteOldest(false);
}

void ChunkPipeline::CompleteOldest(bool run) {
  std::shared_ptr<Chunk> chunk = std::move(inFlight_.front());
  inFlight_.pop_front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&chunk] { return chunk->finished; });
  }
  if (run) chunk->completion();
}

void ChunkPipeline::CompleteFinished() {
  while (!inFlight_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!inFlight_.front()->finished) return;
    }
    CompleteOldest(true);
  }
}

}  // namespace nv
