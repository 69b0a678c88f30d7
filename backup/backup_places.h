// The Backup page's rules for the two places a backup or a recovery names:
// the image a backup writes, and the image and destination folder of a
// recovery. The command-line tool applies the same rules.
#pragma once

#include <string>

#include "core/core_manager.h"

namespace nv {

// The image name the save dialog produces: path with ".dfi" appended unless
// it already ends with exactly ".dfi" (only that ending marks an image).
std::string WithImageExtension(const std::string& path);

enum class ImagePlace {
  kNew,            // nothing has that name: the image may be written
  kExists,         // a file (or a link) has that name: replace it only after the user's yes
  kIsFolder,       // a folder has that name
  kFolderMissing,  // the folder the image would go into does not exist
  kTooLong,        // the path exceeds the system's limits
  kProtected,      // the folder is an output place the guard refuses (core/file_utils.h)
};

// Whether a new image may be written at imagePath, checked in this order:
// kTooLong; kProtected (judged where the folder is, or would be created
// when only its parent exists); kFolderMissing; kIsFolder; kExists; kNew.
ImagePlace CheckImagePlace(CCoreManager& manager, const std::string& imagePath);

// What the user is told: for kExists the question whether to replace the
// image, for the refusals why (core/messages.h); "" for kNew.
std::string ImagePlaceText(ImagePlace place, const std::string& imagePath);

enum class RecoveryPlaces {
  kReady,                 // the destination exists as a folder; the recovery may start
  kInvalidImage,          // nothing has the image's name
  kProtectedDestination,  // the destination is an output place the guard refuses
  kInvalidDestination,    // the destination is not a folder, even after trying to create it
};

// The checks before a recovery, in the Backup page's order: the image path
// names something; the destination, unless the output-place guard refuses it
// (judged before anything is created), is created one level deep (owner
// only) when missing; it is then a folder. A destination whose parent is
// missing is not created and ends as kInvalidDestination.
RecoveryPlaces PrepareRecoveryPlaces(CCoreManager& manager, const std::string& imagePath,
                                     const std::string& destination);

}  // namespace nv
