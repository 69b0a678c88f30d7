/*
 * Measures how fast the codec alone can compress and encipher a byte total, and reverse it, with
 * the chunks shared out over threads by Shared. The encode pass keeps the output of the first pass
 * through the sample's chunks, and the decode pass cycles through those stored chunks, so decoding
 * works on exactly what encoding produced.
 */
#include "bench/common/codec_limit.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "bench/common/bench_util.h"
#include "crypt/cipher.h"
#include "crypt/zlib_codec.h"

namespace nv::bench {
namespace {

constexpr int kLevel = 6;  // the level of the default compression setting

// Runs body(first, end) over [0, chunks) split into `workers` contiguous
// shares, each on its own thread; false when any share failed.
bool Shared(size_t chunks, unsigned workers, const std::function<bool(size_t, size_t)>& body) {
  workers = std::max(1u, workers);
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    // Shares differ by at most one chunk: 10 chunks on 3 workers give [0,3), [3,6) and [6,10);
    // zero workers count as one.
    const size_t first = chunks * w / workers;
    const size_t end = chunks * (w + 1) / workers;
    threads.emplace_back([&, first, end] {
      if (!body(first, end)) ok = false;
    });
  }
  // Every thread is joined before ok is read and before the references the lambdas captured go out
  // of scope.
  for (std::thread& thread : threads) thread.join();
  return ok;
}

}  // namespace

bool MeasureCodecLimit(const std::vector<uint8_t>& sample, uint64_t total, const std::string& password,
                       CodecTimes* best, unsigned workers) {
  if (sample.empty()) return false;
  const auto* key = reinterpret_cast<const uint8_t*>(password.data());
  const auto keyLength = static_cast<uint32_t>(password.size());
  // Both counts round up: a 100 KiB sample with 64 KiB chunks has 2 chunks, the second 36 KiB
  // long.
  const size_t sampleChunks = (sample.size() + kPlainChunkSize - 1) / kPlainChunkSize;
  const auto chunks = static_cast<size_t>((total + kPlainChunkSize - 1) / kPlainChunkSize);
  // The stored form of each sample chunk, kept for the way back.
  std::vector<std::vector<uint8_t>> stored(std::min(chunks, sampleChunks));

  Clock::time_point start = Clock::now();
  bool ok = Shared(chunks, workers, [&](size_t first, size_t end) {
    std::vector<uint8_t> compressed(kStoredChunkCapacity), enciphered(kStoredChunkCapacity);
    for (size_t i = first; i < end; ++i) {
      size_t at = (i % sampleChunks) * kPlainChunkSize;
      size_t length = 0;
      if (!CompressChunk(sample.data() + at, std::min(kPlainChunkSize, sample.size() - at), kLevel,
                         compressed.data(), compressed.size(), &length))
        return false;
      uint8_t* out = enciphered.data();
      // Only the first pass over the sample is kept; later chunks repeat sample chunks and are
      // enciphered into a scratch buffer whose contents are discarded.
      if (i < stored.size()) {
        stored[i].resize(length);
        out = stored[i].data();
      }
      EncryptBuffer(keyLength, key, compressed.data(), length, out);
    }
    return true;
  });
  double encode = SecondsSince(start);
  // A failed pass returns before *best is touched.
  if (!ok) return false;

  start = Clock::now();
  ok = Shared(chunks, workers, [&](size_t first, size_t end) {
    std::vector<uint8_t> deciphered(kStoredChunkCapacity), plain(kPlainChunkSize);
    for (size_t i = first; i < end; ++i) {
      const std::vector<uint8_t>& chunk = stored[i % stored.size()];
      size_t length = 0;
      DecryptBuffer(keyLength, key, chunk.data(), chunk.size(), deciphered.data());
      if (!DecompressChunk(deciphered.data(), chunk.size(), plain.data(), plain.size(), &length)) return false;
    }
    return true;
  });
  double decode = SecondsSince(start);
  if (!ok) return false;

  best->encode = std::min(best->encode, encode);
  best->decode = std::min(best->decode, decode);
  return true;
}

}  // namespace nv::bench
