// Small helpers for the shredder's tests.
#pragma once

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/records.h"
#include "tests/platform/file_bytes.h"

namespace nv {

inline void PrintTo(const FileFailure& failure, std::ostream* out) {
  *out << "{" << failure.path << ", " << failure.kind << ", \"" << failure.reason << "\"}";
}

}  // namespace nv

namespace nv::testing {

// A distinctive content that no pass pattern produces.
inline std::string Content(size_t size, char seed = 'a') {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i % 23);
  return data;
}

// The names in a folder (not following links), sorted.
inline std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.insert(entry.path().filename().string());
  return names;
}

// What the queue holds, in order, left in it.
inline std::vector<FileFailure> Failures(ErrorQueue& queue) {
  ReadAccess<std::deque<FileFailure>> access(queue);
  return std::vector<FileFailure>(access->begin(), access->end());
}

}  // namespace nv::testing
