// Names the shredder gives a file before deleting it, and the throw-away names
// it creates and removes afterwards so that the folder's entry slots no longer
// hold the old name. All of them are 32 characters long and live in the
// folder of the shredded entry, which the caller holds open.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace nv {

constexpr size_t kWorkingNameLength = 32;

// True when names of kWorkingNameLength characters beside path fit the
// system's limits; when they do not, the caller skips renaming and churning,
// so that no entry ever gets a longer path than the user gave it.
bool WorkingNameFits(const std::string& path);

// The 52 churn names, in the order they are used: "A" to "Z" followed by 31
// dollar signs, then "Za" to "Zz" followed by 30.
std::vector<std::string> ChurnNames();

// Moves the entry `name` of folder to a working name that does not exist yet:
// the 32-dollar one, or when that is taken one of the same length with a
// different last character. Never replaces an entry. Returns the new name, or
// "" when no name was free or the move failed.
std::string MoveToWorkingName(Dir& folder, const std::string& name);

}  // namespace nv
