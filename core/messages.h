// Every text the engine and the two front ends show the user, each written
// once: the design's messages, questions and status texts, and the words for
// the reasons the engine's checks give. Captions and tooltips of controls
// belong to their window templates; the erase methods' names to core/jobs.h.
//
// A "%s" in a text stands for an argument of FormatText, in order.
#pragma once

#include <initializer_list>
#include <string>

#include "core/records.h"

namespace nv::msg {

// --- Lists: selecting and adding items -----------------------------------
inline constexpr char kSelectItems[] = "Please select items.";
inline constexpr char kSelectAnItem[] = "Please select a item.";
inline constexpr char kProtectedItems[] = "Cannot add files or folders under system path or Norvane path.";
inline constexpr char kProtectedFile[] = "Cannot add the file under system path or Norvane path.";
inline constexpr char kProtectedFolder[] = "Cannot add folders under system path or Norvane path.";
inline constexpr char kAlreadyMonitored[] = "Path:\"%s\" has already been monitored.";
inline constexpr char kCannotFind[] = "Cannot find \"%s\".";
inline constexpr char kNotFileOrFolder[] =
    "Cannot add \"%s\": only files and folders can be monitored, not links or devices.";
inline constexpr char kAlreadyEncrypted[] =
    "Cannot add \"%s\": it is an encrypted file. Add the file or folder it was made from instead.";
inline constexpr char kPathTooLongToMonitor[] =
    "The path is too long to be monitored: the list holds at most 260 UTF-16 code units.";

// --- Questions -------------------------------------------------------------
inline constexpr char kShredQuestion[] =
    "Shred selected items? You cannot restore the shredded files in the future!";
inline constexpr char kBackupQuestion[] = "Backup selected items?";
inline constexpr char kDecryptQuestion[] = "Do you want to decrypt encrypted items?";
inline constexpr char kAbortQuestion[] = "Are you sure to abort current opertion?";

// --- Passwords -------------------------------------------------------------
inline constexpr char kPasswordEmpty[] = "Please input password.";
inline constexpr char kPasswordTooShort[] = "Password is too short.";
inline constexpr char kPasswordMismatch[] = "Password and Confirm does not match.";
inline constexpr char kPasswordTooLong[] = "Password is too long: at most 16 bytes (16 plain ASCII characters).";
inline constexpr char kIncorrectPassword[] = "Incorrect password.";

// --- The monitored list ------------------------------------------------------
inline constexpr char kStatusEncrypted[] = "Encrypted";
inline constexpr char kStatusNormal[] = "Normal";
inline constexpr char kStatusNotApplicable[] = "N/A";
inline constexpr char kArchiveUnreadable[] = "Cannot read the list of monitored items in \"%s\".";
inline constexpr char kArchiveDamaged[] =
    "The list of monitored items in \"%s\" is damaged; only the %s items before the damage could be read.";
inline constexpr char kArchiveLeftAsItIs[] = "The list is left as it is; move the file aside to start a new list.";
inline constexpr char kArchiveNotSaved[] = "Cannot save the list of monitored items to \"%s\".";
inline constexpr char kArchiveNotChangeable[] =
    "The list of monitored items in \"%s\" could not be read in full, so it is not changed. Move the file "
    "aside to start a new list.";
inline constexpr char kItemNotAdded[] =
    "Cannot save the list of monitored items to \"%s\", so the item was not added.";
inline constexpr char kItemKeptEncrypted[] =
    "Some files of the item are still encrypted, so the item stays in the list with its password.";

// --- Shredding on storage that keeps copies ----------------------------------
// Said once before shredding; "%s" is what the storage was found to be, the
// findings below joined ("an SSD and a copy-on-write file system (btrfs)").
inline constexpr char kShredStorageNotice[] =
    "Some items lie on %s, where shredding may leave copies it cannot reach. Keep such files encrypted from "
    "the start; to clear old copies, delete snapshots or use the drive's own secure erase.";
inline constexpr char kStorageSolidState[] = "an SSD";
inline constexpr char kStorageCopyOnWrite[] = "a copy-on-write file system";
inline constexpr char kStorageLogStructured[] = "a log-structured file system";
inline constexpr char kStorageOverlay[] = "an overlay file system";
// A kind of file system followed by its type's name.
inline constexpr char kStorageNamed[] = "%s (%s)";

// --- Backup and recovery -----------------------------------------------------
inline constexpr char kUntitledImage[] = "Untitled Norvane Image";
inline constexpr char kImageFilter[] = "Norvane Image Files (*%s)|*%s|";
inline constexpr char kInvalidImage[] = "Please select a valid image file.";
inline constexpr char kInvalidDestination[] = "Please select a valid destination path.";
inline constexpr char kProtectedImagePlace[] = "Cannot write an image under system path or Norvane path.";
inline constexpr char kProtectedDestination[] = "Cannot restore files under system path or Norvane path.";
inline constexpr char kPathTooLong[] = "%s: the path is too long";
inline constexpr char kNoSuchFolder[] = "%s: no such folder";
inline constexpr char kIsAFolder[] = "%s: is a folder";
inline constexpr char kReplaceImageQuestion[] = "%s already exists. Do you want to replace it?";

// --- Progress and the operation log -----------------------------------------
inline constexpr char kAbnormalResult[] = "Abnormal operation result";
inline constexpr char kSaveOk[] = "Save OK.";
inline constexpr char kSaveFailed[] = "Save failed.";
// The name a saved log is proposed under: year, month, day, hour, minute, second.
inline constexpr char kLogFileName[] = "Norvane_log_%04d-%02d-%02d_%02d-%02d-%02d";
inline constexpr char kLogFilter[] = "Text (*.txt)|*.txt|";

// --- The locker ----------------------------------------------------------------
inline constexpr char kLocked[] = "Successfully locked, please remove and plug the device again.";
inline constexpr char kLockFailed[] = "Operation failed. Please make sure the target is not locked and writable.";
inline constexpr char kUnlocked[] = "Successfully unlocked.";
inline constexpr char kUnlockFailed[] =
    "Operation failed. Please make sure the target was locked and the password is correct.";
inline constexpr char kSelectUnlockedVolume[] = "Please select an unlocked volumn first.";
inline constexpr char kSelectLockedVolume[] = "Please select a locked volumn first.";
inline constexpr char kSelectVolume[] = "Please select a volumn.";
inline constexpr char kSelectUsbDisk[] = "Please select a usb disk.";
inline constexpr char kNoUsbDisk[] = "No usb disk is detected.";

// --- Why a file failed, when the job gives no reason of its own ------------
inline constexpr char kReasonNotFound[] = "not found";
inline constexpr char kReasonReadFailed[] = "cannot be read";
inline constexpr char kReasonWriteFailed[] = "cannot be written";
inline constexpr char kReasonBadPassword[] = "wrong password";
inline constexpr char kReasonBadFormat[] = "damaged or not in the expected format";
inline constexpr char kReasonCreateFailed[] = "cannot be created";
inline constexpr char kReasonCompressFailed[] = "compression failed";
// An item the protected-path guard refuses when a job runs.
inline constexpr char kReasonProtected[] = "under system path or Norvane path";

// The text with each "%s" replaced by the next argument ("" when they run
// out) and "%%" by "%"; nothing else is interpreted, so arguments may hold
// any character.
std::string FormatText(const char* pattern, std::initializer_list<std::string> args);

// The progress dialog's title ("Encrypting - Norvane") and the caption beside
// its icon ("Encrypting") for an operation; any value other than OP_ENCRYPT,
// OP_SHRED, OP_BACKUP and OP_RECOVERY reads as decrypting.
const char* OperationTitle(OperationKind kind);
const char* OperationCaption(OperationKind kind);

}  // namespace nv::msg
