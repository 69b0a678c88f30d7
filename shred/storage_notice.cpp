/*
 * Builds the pre-shred storage notice. Each path's storage traits from the Env become findings,
 * repeats are dropped while first-seen order is kept, and the findings are joined into one phrase
 * set into the notice text. The id overload only looks the paths up through the manager and passes
 * them on.
 */
#include "shred/storage_notice.h"

#include <algorithm>

#include "core/messages.h"

namespace nv {
namespace {

// What one path's storage calls for, in the order of the notice.
void AddFindings(const StorageTraits& traits, std::vector<std::string>* findings) {
  auto add = [findings](const std::string& finding) {
    // A linear search keeps the list free of repeats, so two paths on the same kind of storage
    // give a single finding.
    if (std::find(findings->begin(), findings->end(), finding) == findings->end()) findings->push_back(finding);
  };
  if (traits.medium == StorageMedium::kSolidState) add(msg::kStorageSolidState);
  const char* kind = nullptr;
  switch (traits.kind) {
    case FileSystemKind::kCopyOnWrite: kind = msg::kStorageCopyOnWrite; break;
    case FileSystemKind::kLogStructured: kind = msg::kStorageLogStructured; break;
    case FileSystemKind::kOverlay: kind = msg::kStorageOverlay; break;
    case FileSystemKind::kUnknown:
    case FileSystemKind::kInPlace: break;
  }
  if (!kind) return;
  // With a reported file system name, the kind text and that name are set into kStorageNamed;
  // without one, the bare kind text is the finding.
  add(traits.fileSystem.empty() ? std::string(kind) : msg::FormatText(msg::kStorageNamed, {kind, traits.fileSystem}));
}

// "a", "a and b", "a, b and c".
std::string JoinFindings(const std::vector<std::string>& findings) {
  std::string text;
  for (size_t i = 0; i < findings.size(); ++i) {
    // For three findings, i = 1 adds ", " and i = 2 is the last, so it adds " and ", giving "a, b
    // and c"; a single finding gets no separator.
    if (i > 0) text += i + 1 == findings.size() ? " and " : ", ";
    text += findings[i];
  }
  return text;
}

}  // namespace

std::string ShredStorageNotice(Env* env, const std::vector<std::string>& paths) {
  std::vector<std::string> findings;
  for (const std::string& path : paths) AddFindings(env->GetStorageTraits(path), &findings);
  if (findings.empty()) return "";
  return msg::FormatText(msg::kShredStorageNotice, {JoinFindings(findings)});
}

std::string ShredStorageNotice(CCoreManager& manager, const std::vector<uint32_t>& ids) {
  return ShredStorageNotice(manager.env(), manager.GetShredPaths(ids));
}

}  // namespace nv
