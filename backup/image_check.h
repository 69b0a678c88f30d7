// Looking into a backup image without restoring it: what it holds, and
// whether all of it would restore. Both walk the image with the recovery's
// own parser (image_records.h) and write nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/image_records.h"
#include "platform/env.h"

namespace nv {

struct StoredItem {
  uint32_t kind = kEntryFile;
  uint32_t attributes = 0;
  std::vector<std::string> names;  // its path below the image's top; none for the top itself
  uint64_t size = 0;               // a file's bytes, as its blocks state them; 0 for a folder
  uint64_t offset = 0;             // of its entry in the image
};

struct ImageContents {
  double createdTime = 0.0;  // when the backup began: OLE Automation date, local time
  std::vector<StoredItem> items;
  ImageFault fault;  // kind FOE_NONE when the walk reached the image's end
};

// The stored items of an image, in its order, from the entries and the block
// headers alone: no password is needed and no block is deciphered, so a file
// whose contents are damaged is listed with the size its blocks state. Stops
// at the first fault, keeping the items before it (a file the fault cuts
// short included).
ImageContents ListImage(Env* env, const std::string& imagePath);

struct ImageCheck {
  ImageFault fault;  // kind FOE_NONE when the whole image is sound
  // What was found sound before any fault.
  uint64_t folders = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;  // restored bytes of the files
};

// Reads the whole image as the recovery does, deciphering and inflating
// every block with password (typed text), and reports the first fault in the
// image's order: FOE_BAD_PASSWORD when the password is not the image's
// (nothing more is read), a fault of the walk (image_records.h), or
// FOE_BAD_FORMAT for a block that does not decode to its stated size, at
// the block's offset. Blocks are decoded on `workers` threads (0: one per
// core).
ImageCheck VerifyImage(Env* env, const std::string& imagePath, const std::string& password,
                       unsigned workers = 0);

}  // namespace nv
