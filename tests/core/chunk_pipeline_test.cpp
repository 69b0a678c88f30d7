#include "core/chunk_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <vector>

namespace nv {
namespace {

// Transforms that finish out of order (random sleeps) still complete in the
// order they were submitted, and no more weight than the capacity is ever
// alive at once, counted from submission to completion; also when chunks go
// to the workers in groups, and when chunks weigh more than one.
TEST(ChunkPipelineTest, CompletesInSubmissionOrderWithinItsCapacity) {
  struct Case {
    unsigned workers;
    size_t batch;
    int heaviest;  // chunks weigh 1 to this
  };
  for (Case c : {Case{1, 1, 1}, Case{3, 1, 1}, Case{2, 4, 1}, Case{3, 7, 1}, Case{2, 4, 3}}) {
    const unsigned workers = c.workers;
    SCOPED_TRACE(testing::Message() << workers << " workers, groups of " << c.batch << ", weights up to "
                                    << c.heaviest);
    ChunkPipeline pipeline(workers, 5, c.batch);
    EXPECT_EQ(pipeline.Workers(), workers);
    std::mt19937 random(workers);
    std::vector<int> completed;
    std::vector<int> results(200, -1);
    int alive = 0;
    int mostAlive = 0;
    for (int i = 0; i < 200; ++i) {
      const int pause = static_cast<int>(random() % 300);
      const int weight = 1 + static_cast<int>(random() % static_cast<unsigned>(c.heaviest));
      alive += weight;
      mostAlive = std::max(mostAlive, alive);
      pipeline.Submit(
          [&results, i, pause] {
            std::this_thread::sleep_for(std::chrono::microseconds(pause));
            results[i] = i * 2;
          },
          [&, i, weight] {
            EXPECT_EQ(results[i], i * 2) << "completion ran before its transform";
            completed.push_back(i);
            alive -= weight;
          },
          weight);
      EXPECT_LE(pipeline.InFlight(), 5u);
    }
    pipeline.Drain();
    EXPECT_EQ(pipeline.InFlight(), 0u);
    ASSERT_EQ(completed.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(completed[i], i);
    EXPECT_LE(mostAlive, 5 + c.heaviest);  // the capacity, plus the one being submitted
  }
}

// A cancel stops a group between its chunks: the worker running the first of
// a group of four leaves the other three, and the next group is never taken.
TEST(ChunkPipelineTest, CancelSkipsTheRestOfAGroup) {
  ChunkPipeline pipeline(1, 8, 4);
  std::atomic<int> transformed{0};
  std::vector<int> completed;
  for (int i = 0; i < 8; ++i) {
    pipeline.Submit(
        [&transformed] {
          ++transformed;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        },
        [&completed, &pipeline, i] {
          completed.push_back(i);
          pipeline.Cancel();
        });
  }
  pipeline.Drain();
  EXPECT_EQ(completed, std::vector<int>{0});
  EXPECT_LE(transformed.load(), 2);  // the first, and the second if it had started
  bool ran = false;
  pipeline.Submit([] {}, [&ran] { ran = true; });
  pipeline.Drain();
  EXPECT_TRUE(ran);
}

// Cancel (directly, or from a completion after a failed write) waits for the
// transforms already running and runs no completion after it; chunks no
// worker took are not transformed at all. The pipeline stays usable.
TEST(ChunkPipelineTest, CancelDropsTheCompletionsAfterIt) {
  ChunkPipeline pipeline(2, 8);
  std::atomic<int> transformed{0};
  std::vector<int> completed;
  for (int i = 0; i < 8; ++i) {
    pipeline.Submit(
        [&transformed] {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++transformed;
        },
        [&completed, &pipeline, i] {
          completed.push_back(i);
          if (i == 2) pipeline.Cancel();
        });
  }
  pipeline.Drain();
  EXPECT_EQ(completed, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(pipeline.InFlight(), 0u);
  EXPECT_LE(transformed.load(), 8);

  bool ran = false;
  const auto slow = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  pipeline.Submit(slow, [&ran] { ran = true; });
  pipeline.Cancel();
  EXPECT_FALSE(ran);
  pipeline.Submit([] {}, [&ran] { ran = true; });
  pipeline.Drain();
  EXPECT_TRUE(ran);
}

// A completion that cancels while Submit makes room for the next chunk
// cancels that chunk too: nothing submitted after the cancelling chunk runs
// its completion.
TEST(ChunkPipelineTest, CancelWhileMakingRoomDropsTheChunkBeingSubmitted) {
  ChunkPipeline pipeline(1, 1);
  std::vector<int> completed;
  pipeline.Submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                  [&] {
                    completed.push_back(0);
                    pipeline.Cancel();
                  });
  pipeline.Submit([] {}, [&] { completed.push_back(1); });
  pipeline.Drain();
  EXPECT_EQ(completed, std::vector<int>{0});
}

// A completion without a transform (a file's end) waits for the slow chunk
// submitted before it, and one submitted to an idle pipeline runs at once.
TEST(ChunkPipelineTest, AnEmptyTransformKeepsItsPlaceInTheOrder) {
  ChunkPipeline pipeline(2, 4);
  std::vector<int> completed;
  pipeline.Submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
                  [&completed] { completed.push_back(0); });
  pipeline.Submit(nullptr, [&completed] { completed.push_back(1); });
  EXPECT_TRUE(completed.empty());
  pipeline.Drain();
  pipeline.Submit(nullptr, [&completed] { completed.push_back(2); });
  EXPECT_EQ(completed, (std::vector<int>{0, 1, 2}));
}

// The destructor of a pipeline with chunks in flight waits for the transforms
// that run and runs no completion.
TEST(ChunkPipelineTest, DestroyingWithChunksInFlightRunsNoCompletion) {
  std::atomic<int> transformed{0};
  bool completedAny = false;
  {
    ChunkPipeline pipeline(2, 16);
    for (int i = 0; i < 16; ++i)
      pipeline.Submit(
          [&transformed] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++transformed;
          },
          [&completedAny] { completedAny = true; });
    completedAny = false;  // Submit may have completed finished ones already
  }
  EXPECT_FALSE(completedAny);
  EXPECT_LE(transformed.load(), 16);
}

}  // namespace
}  // namespace nv
