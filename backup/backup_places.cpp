/*
 * Checks the places a backup or recovery names before it starts: where a new image goes, and a
 * recovery's image and destination. CheckImagePlace and PrepareRecoveryPlaces consult the
 * output-place guard only when PlaceKnown resolves the folder or its parent, then require a real
 * folder via IsFolder. ImagePlaceText turns a CheckImagePlace result into the user's message.
 * PrepareRecoveryPlaces alone changes the disk, by creating a missing destination.
 */
#include "backup/backup_places.h"

#include "backup/image_format.h"
#include "core/file_utils.h"
#include "core/messages.h"

namespace nv {
namespace {

// A destination recover creates when it is missing holds restored files only.
constexpr uint32_t kDestinationMode = 0700;

// A path whose long form comes back empty does not resolve, so it counts as not a folder without a
// Stat.
bool IsFolder(Env* env, const std::string& path) {
  std::string resolved = env->LongForm(path);
  EntryInfo info;
  return !resolved.empty() && env->Stat(resolved, &info) && info.type == EntryType::kDirectory;
}

// True when the guard can judge folder: it exists, or its parent does.
bool PlaceKnown(Env* env, const std::string& folder) {
  // When neither resolves, the guard is skipped and the folder test that follows refuses the place
  // instead.
  return !env->LongForm(folder).empty() || !env->LongForm(ParentPath(folder)).empty();
}

}  // namespace

std::string WithImageExtension(const std::string& path) {
  const std::string extension = kImageExtension;
  // A path shorter than the extension skips the compare: "" becomes the extension alone.
  bool hasIt = path.size() >= extension.size() &&
               path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
  return hasIt ? path : path + extension;
}

ImagePlace CheckImagePlace(CCoreManager& manager, const std::string& imagePath) {
  Env* env = manager.env();
  const std::string folder = ParentPath(imagePath);
  // Length comes first, so an overlong path never reaches the guard or Stat.
  if (!PathFits(imagePath)) return ImagePlace::kTooLong;
  if (PlaceKnown(env, folder) &&
      !IsAllowedOutputPlace(env, manager.folders(), folder, OutputPlace::kImageFolder))
    return ImagePlace::kProtected;
  if (!IsFolder(env, folder)) return ImagePlace::kFolderMissing;
  EntryInfo info;
  // Any Stat failure, not only a missing entry, counts as kNew.
  if (!env->Stat(imagePath, &info)) return ImagePlace::kNew;
  return info.type == EntryType::kDirectory ? ImagePlace::kIsFolder : ImagePlace::kExists;
}

std::string ImagePlaceText(ImagePlace place, const std::string& imagePath) {
  switch (place) {
    case ImagePlace::kNew: return "";
    case ImagePlace::kExists: return msg::FormatText(msg::kReplaceImageQuestion, {imagePath});
    case ImagePlace::kIsFolder: return msg::FormatText(msg::kIsAFolder, {imagePath});
    case ImagePlace::kFolderMissing: return msg::FormatText(msg::kNoSuchFolder, {ParentPath(imagePath)});
    case ImagePlace::kTooLong: return msg::FormatText(msg::kPathTooLong, {imagePath});
    case ImagePlace::kProtected: return msg::kProtectedImagePlace;
  }
  return "";
}

RecoveryPlaces PrepareRecoveryPlaces(CCoreManager& manager, const std::string& imagePath,
                                     const std::string& destination) {
  Env* env = manager.env();
  uint32_t attributes = 0;
  // Failing to read attributes, as for a missing image, counts as an invalid image.
  if (!PathFits(imagePath) || !env->GetAttributes(imagePath, &attributes)) return RecoveryPlaces::kInvalidImage;
  if (PlaceKnown(env, destination) &&
      !IsAllowedOutputPlace(env, manager.folders(), destination, OutputPlace::kRecoveryDestination))
    return RecoveryPlaces::kProtectedDestination;
  // CreateDir's result is ignored: an existing folder or a failed create both fall to the IsFolder
  // test.
  if (PathFits(destination)) env->CreateDir(destination, kDestinationMode, nullptr);
  return IsFolder(env, destination) ? RecoveryPlaces::kReady : RecoveryPlaces::kInvalidDestination;
}

}  // namespace nv
