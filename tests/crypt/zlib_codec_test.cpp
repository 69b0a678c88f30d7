// The chunk codec against zlib, the reference decoder and encoder: every
// chunk the program writes must inflate with zlib, and every chunk zlib wrote
// must decode with the program.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "crypt/zlib_codec.h"
#include "tests/crypt/crypt_test_util.h"

namespace nv {
namespace {

using testing::RandomBytes;

// Views a string's characters as the unsigned bytes the codec and zlib take, without copying them.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct DataKind {
  const char* what;
  std::string data;
};

// Inputs that exercise the codec's edges: nothing, one byte, repetitive text, incompressible
// bytes, runs of varying length, and full chunks of zeros and of random bytes.
std::vector<DataKind> DataKinds() {
  std::string text;
  while (text.size() < 50000) text += "the folder of the monitored item holds " + std::to_string(text.size()) + "\n";
  std::string runs;
  // Run i repeats the byte char(i) for 1 + i % 300 bytes, so run lengths cycle from 1 to 300 and
  // the byte value changes at every run.
  for (int i = 0; runs.size() < kPlainChunkSize; ++i) runs += std::string(static_cast<size_t>(1 + i % 300), char(i));
  // The last run usually overshoots, so the string is cut to exactly one plain chunk.
  runs.resize(kPlainChunkSize);
  return {{"empty", ""},
          {"tiny", "x"},
          {"text", text},
          {"random", RandomBytes(30000)},
          {"runs", runs},
          {"65536 zero bytes", std::string(kPlainChunkSize, '\0')},
          {"65536 random bytes", RandomBytes(kPlainChunkSize, 9)}};
}

TEST(ZlibCodecTest, EveryChunkInflatesWithZlibAtEveryLevelTheFormatsStore) {
  // Settings 0 to 2 are mapped through CompressionLevel, so each level the program itself picks is
  // covered.
  for (uint32_t setting : {0u, 1u, 2u}) {
    const int level = CompressionLevel(setting);
    for (const DataKind& kind : DataKinds()) {
      SCOPED_TRACE(std::string(kind.what) + ", level " + std::to_string(level));
      std::vector<uint8_t> stored(kStoredChunkCapacity);
      size_t storedLength = 0;
      ASSERT_TRUE(CompressChunk(Bytes(kind.data), kind.data.size(), level, stored.data(), stored.size(),
                                &storedLength));
      ASSERT_LE(storedLength, kStoredChunkCapacity);
      // One byte more than the original leaves room for an output that runs one byte long to show
      // up in the comparison below. It also keeps the buffer non-empty for the "empty" case.
      std::string inflated(kind.data.size() + 1, '\0');
      uLongf inflatedLength = static_cast<uLongf>(inflated.size());
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedLength, stored.data(), storedLength),
                Z_OK);
      inflated.resize(inflatedLength);
      EXPECT_TRUE(inflated == kind.data);
    }
  }
}

// Image sizes are documented with zlib's 8-byte stream of no data.
TEST(ZlibCodecTest, NoDataGivesZlibsOwnStreamAtEveryLevel) {
  // Every level zlib accepts for compressing must give the very same bytes for empty input, so the
  // documented size of an empty stream holds whatever level was chosen.
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    // Sixty-four bytes is far more than an empty zlib stream needs.
    std::vector<uint8_t> ours(kStoredChunkCapacity), zlibs(64);
    size_t ourLength = 0;
    uLongf zlibLength = static_cast<uLongf>(zlibs.size());
    ASSERT_TRUE(CompressChunk(nullptr, 0, level, ours.data(), ours.size(), &ourLength));
    ASSERT_EQ(compress2(zlibs.data(), &zlibLength, nullptr, 0, level), Z_OK);
    ours.resize(ourLength);
    zlibs.resize(zlibLength);
    EXPECT_EQ(ours, zlibs);
  }
}

TEST(ZlibCodecTest, DecodesChunksZlibCompressedAtAnyLevel) {
  // Level 0 makes zlib write stored, uncompressed blocks. The decoder must accept those even
  // though CompressChunk refuses level 0 further down.
  for (int level : {0, 1, 4, 6, 8, 9}) {
    for (const DataKind& kind : DataKinds()) {
      SCOPED_TRACE(std::string(kind.what) + ", level " + std::to_string(level));
      // compressBound gives zlib's worst-case output size, so compress2 cannot run out of room.
      std::vector<uint8_t> stored(compressBound(kind.data.size()));
      uLongf storedLength = static_cast<uLongf>(stored.size());
      ASSERT_EQ(compress2(stored.data(), &storedLength, Bytes(kind.data), kind.data.size(), level), Z_OK);
      std::string plain(kPlainChunkSize, '\0');
      size_t plainLength = 0;
      ASSERT_TRUE(DecompressChunk(stored.data(), storedLength, reinterpret_cast<uint8_t*>(plain.data()),
                                  plain.size(), &plainLength));
      EXPECT_TRUE(plain.substr(0, plainLength) == kind.data);
    }
  }
}

TEST(ZlibCodecTest, RefusesWhatDoesNotFitAndDamagedOrCutStreams) {
  const std::string text(5000, 'a');
  std::vector<uint8_t> stored(kStoredChunkCapacity);
  size_t storedLength = 0;
  ASSERT_TRUE(CompressChunk(Bytes(text), text.size(), 6, stored.data(), stored.size(), &storedLength));

  std::vector<uint8_t> plain(text.size());
  size_t plainLength = 0;
  EXPECT_TRUE(DecompressChunk(stored.data(), storedLength, plain.data(), plain.size(), &plainLength));
  EXPECT_EQ(plainLength, text.size()) << "a capacity of exactly the content is enough";
  // One byte short of the content must fail outright rather than return a truncated chunk.
  EXPECT_FALSE(DecompressChunk(stored.data(), storedLength, plain.data(), plain.size() - 1, &plainLength))
      << "one byte too few";
  // A zlib stream ends in a 4-byte Adler-32 checksum, so dropping the last byte leaves that
  // checksum incomplete.
  EXPECT_FALSE(DecompressChunk(stored.data(), storedLength - 1, plain.data(), plain.size(), &plainLength))
      << "the checksum cut off";
  std::vector<uint8_t> damaged(stored.begin(), stored.begin() + static_cast<long>(storedLength));
  // Flipping the lowest bit of the final byte corrupts the checksum while the deflate data stays
  // intact.
  damaged[damaged.size() - 1] ^= 1;
  EXPECT_FALSE(DecompressChunk(damaged.data(), damaged.size(), plain.data(), plain.size(), &plainLength))
      << "a wrong checksum";
  EXPECT_FALSE(DecompressChunk(nullptr, 0, plain.data(), plain.size(), &plainLength)) << "no stream at all";

  const std::string noise = RandomBytes(kPlainChunkSize, 4);
  // Deflate output of random bytes is larger than the input, so it cannot fit in a buffer the size
  // of that input.
  EXPECT_FALSE(CompressChunk(Bytes(noise), noise.size(), 6, stored.data(), kPlainChunkSize, &storedLength))
      << "incompressible data in a buffer of its own size";
  // Levels 0 and 10 are both outside what CompressChunk accepts.
  EXPECT_FALSE(CompressChunk(Bytes(text), text.size(), 0, stored.data(), stored.size(), &storedLength));
  EXPECT_FALSE(CompressChunk(Bytes(text), text.size(), 10, stored.data(), stored.size(), &storedLength));
}

// Each thread has its own codec objects; threads sharing one would corrupt
// each other's streams.
TEST(ZlibCodecTest, ThreadsCompressAndDecompressAtOnce) {
  // Built once and only read by the threads.
  const std::vector<DataKind> kinds = DataKinds();
  // Each thread writes only its own slot, so no lock is needed. The slots are read only after
  // every thread has been joined.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint8_t> stored(kStoredChunkCapacity), plain(kPlainChunkSize);
      for (int round = 0; round < 20; ++round) {
        for (const DataKind& kind : kinds) {
          size_t storedLength = 0, plainLength = 0;
          // Adding the thread index varies the level between threads within a round, so different
          // levels run at the same time.
          const int level = CompressionLevel(static_cast<uint32_t>(t + round) % 3);
          if (!CompressChunk(Bytes(kind.data), kind.data.size(), level, stored.data(), stored.size(),
                             &storedLength) ||
              !DecompressChunk(stored.data(), storedLength, plain.data(), plain.size(), &plainLength) ||
              std::string(plain.begin(), plain.begin() + static_cast<long>(plainLength)) != kind.data)
            ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace nv
