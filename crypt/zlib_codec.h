// One-shot compression and decompression of one chunk or block as a zlib
// stream (RFC 1950), the form every stored format keeps.
//
// Both run on any thread at once: each thread keeps its own compressor per
// level and its own decompressor, made at its first call and freed when the
// thread ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nv {

// Largest plain chunk and largest stored (compressed) chunk the formats allow.
constexpr size_t kPlainChunkSize = 65536;
constexpr size_t kStoredChunkCapacity = 78655;  // 1.2 x 65536 + 12, rounded down

// The zlib level a compression setting selects: 1 -> 4, 2 -> 8, else 6.
int CompressionLevel(uint32_t compressionSetting);

// Compresses input into output (capacity bytes) as a complete zlib stream at
// level (1 to 9). False when it does not fit, the level is out of range or no
// compressor can be made; *outLength is the stream's length (0 on failure).
// A chunk of kPlainChunkSize bytes always fits in kStoredChunkCapacity.
bool CompressChunk(const uint8_t* input, size_t length, int level, uint8_t* output, size_t capacity,
                   size_t* outLength);

// Decompresses a complete zlib stream into output (capacity bytes). False when
// the stream is damaged or cut short, its content exceeds capacity or no
// decompressor can be made.
bool DecompressChunk(const uint8_t* input, size_t length, uint8_t* output, size_t capacity,
                     size_t* outLength);

}  // namespace nv
