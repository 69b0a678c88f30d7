// The names of the program's temporary files, and the clean-up of those a
// killed run left behind.
//
// Every job writes a new file under a temporary name in the folder where the
// file belongs (core/pending_output.h) and holds it under an exclusive lock
// for as long as it writes it. A temporary file that no one holds is
// therefore left over from a run that ended before it could commit or delete
// it: it is never taken for a user's file, and the next run that meets it
// removes it, first overwriting one that may hold plain data.
#pragma once

#include <cstddef>
#include <string>

#include "platform/env.h"

namespace nv {

// What a temporary file may hold: decides whether a stale one is
// overwritten before it is removed.
enum class TempContent { kPlain, kCipher };

// A new name: "~norvane-" and 16 random hexadecimal digits, then ".tmp" for
// plain content or ".enc.tmp" for cipher text.
std::string NewTempName(TempContent content);

// True for a name NewTempName could have made.
bool IsTempName(const std::string& name);

// Removes the temporary file `name` in folder when no one holds it (after
// overwriting it with zeros unless its name says cipher text). True when it
// was removed; false when it is in use, missing or cannot be removed.
bool RemoveStaleTemp(Dir& folder, const std::string& name);

// RemoveStaleTemp for every temporary file in folder; returns how many went.
size_t SweepStaleTemps(Dir& folder);

}  // namespace nv
