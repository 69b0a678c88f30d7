// The notice said before shredding files whose storage may keep copies of
// their data that overwriting in place cannot reach: solid-state drives,
// copy-on-write and log-structured file systems (whose snapshots and logs
// keep old blocks), overlay file systems (whose lower layers are never
// written).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_manager.h"
#include "platform/env.h"

namespace nv {

// The notice for shredding these paths, or "" when none applies: one text
// for all of them, naming each kind of storage found once, in the order the
// paths give them. Storage the system says nothing about calls for none.
// Only the paths themselves are looked at, not what lies below them.
std::string ShredStorageNotice(Env* env, const std::vector<std::string>& paths);

// The same for the shred list's items with these ids; unknown ids are skipped.
std::string ShredStorageNotice(CCoreManager& manager, const std::vector<uint32_t>& ids);

}  // namespace nv
