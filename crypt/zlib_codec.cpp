#include "crypt/zlib_codec.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>

namespace nv {
namespace {

constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 9;  // the zlib scale the formats store

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The codec objects are not thread-safe; each thread keeps its own.
libdeflate_compressor* ThreadCompressor(int level) {
  thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorDeleter>, kMaxLevel + 1> compressors;
  auto& compressor = compressors[static_cast<size_t>(level)];
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
  return compressor.get();
}

libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor;
  if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
  return decompressor.get();
}

// The stream zlib makes of no data: its header for the level, one empty
// final block and the checksum of nothing. Image sizes are documented with
// it, and it is shorter than what the compressor makes of nothing.
constexpr size_t kEmptyStreamLength = 8;

void EmptyStream(int level, uint8_t* output) {
  const uint8_t methodAndWindow = 0x78;  // deflate, 32 KiB window
  const int levelHint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  auto flags = static_cast<uint8_t>(levelHint << 6);
  flags = static_cast<uint8_t>(flags + 31 - (methodAndWindow * 256 + flags) % 31);
  const uint8_t stream[kEmptyStreamLength] = {methodAndWindow, flags, 0x03, 0x00, 0, 0, 0, 1};
  std::copy(stream, stream + kEmptyStreamLength, output);
}

}  // namespace

int CompressionLevel(uint32_t compressionSetting) {
  if (compressionSetting == 1) return 4;
  if (compressionSetting == 2) return 8;
  return 6;
}

bool CompressChunk(const uint8_t* input, size_t length, int level, uint8_t* output, size_t capacity,
                   size_t* outLength) {
  *outLength = 0;
  if (level < kMinLevel || level > kMaxLevel) return false;
  if (length == 0) {
    if (capacity < kEmptyStreamLength) return false;
    EmptyStream(level, output);
    *outLength = kEmptyStreamLength;
    return true;
  }
  libdeflate_compressor* compressor = ThreadCompressor(level);
  if (!compressor) return false;
  *outLength = libdeflate_zlib_compress(compressor, input, length, output, capacity);
  return *outLength != 0;  // 0: the stream did not fit
}

bool DecompressChunk(const uint8_t* input, size_t length, uint8_t* output, size_t capacity,
                     size_t* outLength) {
  *outLength = 0;
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  if (!decompressor) return false;
  size_t produced = 0;
  if (libdeflate_zlib_decompress(decompressor, input, length, output, capacity, &produced) != LIBDEFLATE_SUCCESS)
    return false;
  *outLength = produced;
  return true;
}

}  // namespace nv
