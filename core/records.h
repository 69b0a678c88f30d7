// Records and codes shared by the lists, the jobs and their front ends.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "core/sync.h"

namespace nv {

// One item of the shred list or of the backup list.
struct ShredFileInfo {
  std::string name;  // text after the last '/' of path; path itself when that is empty
  std::string path;  // full path as it was added
  uint32_t id = 0;
  uint32_t isFolder = 0;
};
using BackupFileInfo = ShredFileInfo;

constexpr size_t kPasswordFieldSize = 16;

// One item of the encryptor's monitored list.
struct MonitorFileInfo {
  std::string name;
  std::string path;  // for a file, the plain name, also while only path + ".dfc" exists
  std::array<uint8_t, kPasswordFieldSize> password{};  // zero-padded, not terminated when full
  double addedTime = 0.0;                               // OLE Automation date, local time
  uint32_t id = 0;
  uint32_t encrypted = 0;
  uint32_t isFolder = 0;
};

// The kind of a per-file failure; recorded, not shown to the user.
enum FILE_OPERATION_ERROR : int32_t {
  FOE_NONE = 0,
  FOE_NOT_FOUND = 1,
  FOE_READ_FAILED = 2,
  FOE_WRITE_FAILED = 3,
  FOE_BAD_PASSWORD = 4,
  FOE_BAD_FORMAT = 5,
  FOE_CREATE_FAILED = 6,
  FOE_COMPRESS_FAILED = -1,
};

// One failure a job queues: the path, its kind, and why, in a few words
// ("disk full", "wrong password"), when the job knows more than the kind.
struct FileFailure {
  std::string path;
  FILE_OPERATION_ERROR kind = FOE_NONE;
  std::string reason;
  bool operator==(const FileFailure&) const = default;
};

using ErrorQueue = CSyncData<std::deque<FileFailure>>;

// Why a failure happened, for the user: the failure's reason, or a few words
// for its kind when it has none.
std::string FailureReason(const FileFailure& failure);

enum OperationKind : uint32_t {
  OP_ENCRYPT = 0,
  OP_DECRYPT = 1,
  OP_SHRED = 2,
  OP_BACKUP = 3,
  OP_RECOVERY = 4,
};

enum JobState : uint32_t {
  JOB_RUNNING = 0,
  JOB_PAUSED = 1,
  JOB_STOPPED = 2,
};

}  // namespace nv
