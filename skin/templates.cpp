// The dialog templates of the program. Positions and sizes are in dialog
// units; the skin images are drawn to match them.
#include "skin/resources.h"

#include <deque>

namespace nv {
namespace {

using K = ControlKind;

// Builds every built-in template by value. FindDialogTemplate calls it once and keeps the result
// for the life of the program. Each entry gives id, width, height, style and controls; each
// control gives id, kind, text, x, y, width, height and style, with sizes in dialog units. Through
// DialogUnitsToPixels, the main window's 498 by 307 units become 747 by 499 pixels: 498 * 6 / 4 =
// 747, and 307 * 13 / 8 = 498.875, rounded up.
std::vector<DialogTemplate> BuiltInTemplates() {
  // The four page templates are 365 by 241 units and carry kChild, the same size as the main
  // window's hidden page-area control at 127, 49. Hidden statics with empty text draw nothing;
  // their rectangles are all they carry. In the progress template, Pause and Resume occupy the
  // same rectangle. Several labels and group boxes share kStaticId.
  return {
      {kMainWindowTemplate, 498, 307, kVisible | kAppWindow,
       {
           {main_window::kPageArea, K::kStatic, "", 127, 49, 365, 241, kHidden},
           {main_window::kLogoMarker, K::kStatic, "", 3, 3, 199, 39, kHidden},
           {main_window::kSeparatorMarker, K::kStatic, "", 447, 3, 3, 15, kHidden},
           {main_window::kVersion, K::kStringStatic, "", 453, 293, 37, 8, 0},
           {main_window::kBackupButton, K::kButton, "Backup", 7, 143, 119, 33, 0},
           {main_window::kEncryptorButton, K::kButton, "Encryptor", 8, 79, 120, 31, 0},
           {main_window::kShredderButton, K::kButton, "Shredder", 8, 108, 119, 35, 0},
           {main_window::kLockerButton, K::kButton, "Locker", 9, 176, 119, 30, 0},
           {main_window::kHelpButton, K::kButton, "", 337, 3, 37, 14, 0},
           {main_window::kAboutButton, K::kButton, "", 380, 3, 59, 14, 0},
       }},
      {kBackupPageTemplate, 365, 241, kVisible | kChild,
       {
           {backup_page::kDescription, K::kStringStatic,
            "File Backup helps you to backup personal data and keep it safe.", 44, 9, 311, 20,
            kWordWrap},
           {kStaticId, K::kGroupBox, "Backup", 6, 36, 353, 120, 0},
           {backup_page::kList, K::kList, "", 14, 48, 337, 83, 0},
           {backup_page::kAddFilesButton, K::kGeneralButton, "Add Files", 14, 136, 56, 14, 0},
           {backup_page::kAddFolderButton, K::kGeneralButton, "Add Folder", 74, 136, 56, 14, 0},
           {backup_page::kRemoveButton, K::kGeneralButton, "Remove", 134, 136, 56, 14, 0},
           {backup_page::kSelectAllButton, K::kGeneralButton, "Select All", 235, 136, 56, 14, 0},
           {backup_page::kBackupButton, K::kGeneralButton, "Backup", 295, 136, 56, 14, 0},
           {backup_page::kRecoveryGroup, K::kGroupBox, "Recovery", 6, 161, 353, 75, 0},
           {backup_page::kImageLabel, K::kStringStatic, "Image Path", 14, 177, 48, 8, 0},
           {backup_page::kImageEdit, K::kEdit, "", 64, 174, 227, 14, 0},
           {backup_page::kBrowseImageButton, K::kGeneralButton, "Browse", 295, 174, 56, 14, 0},
           {backup_page::kDestinationLabel, K::kStringStatic, "Destination\nPath", 14, 191, 48,
            21, 0},
           {backup_page::kDestinationEdit, K::kEdit, "", 64, 195, 227, 14, 0},
           {backup_page::kBrowseDestinationButton, K::kGeneralButton, "Browse", 295, 195, 56, 14,
            0},
           {backup_page::kRecoverButton, K::kGeneralButton, "Recover", 295, 216, 56, 14, 0},
       }},
      {kShredderPageTemplate, 365, 241, kVisible | kChild,
       {
           {shredder_page::kDescription, K::kStringStatic,
            "File Shredder helps you to shred all unwanted data completely and make sure no one "
            "can recover in the future.",
            44, 9, 311, 20, kWordWrap},
           {shredder_page::kList, K::kList, "", 10, 36, 345, 146, 0},
           {shredder_page::kAddFilesButton, K::kGeneralButton, "Add Files", 10, 188, 56, 14, 0},
           {shredder_page::kAddFolderButton, K::kGeneralButton, "Add Folder", 70, 188, 56, 14, 0},
           {shredder_page::kRemoveButton, K::kGeneralButton, "Remove", 130, 188, 56, 14, 0},
           {shredder_page::kSelectAllButton, K::kGeneralButton, "Select All", 299, 188, 56, 14, 0},
           {kStaticId, K::kStatic, "Erase method:", 10, 217, 62, 9, 0},
           {shredder_page::kMethodCombo, K::kComboBox, "", 74, 214, 190, 14, 0},
           {shredder_page::kShredButton, K::kGeneralButton, "Shred", 299, 214, 56, 14, 0},
       }},
      {kEncryptorPageTemplate, 365, 241, kVisible | kChild,
       {
           {encryptor_page::kDescription, K::kStringStatic,
            "File Encryptor applies AES algorithm to encrypt your personal data and no one can "
            "get access to it.",
            44, 9, 311, 20, kWordWrap},
           {encryptor_page::kList, K::kList, "", 10, 36, 345, 172, kSingleSelection},
           {encryptor_page::kAddFileButton, K::kGeneralButton, "Add File", 10, 216, 56, 14, 0},
           {encryptor_page::kAddFolderButton, K::kGeneralButton, "Add Folder", 70, 216, 56, 14, 0},
           {encryptor_page::kRemoveButton, K::kGeneralButton, "Remove", 130, 216, 56, 14, 0},
           {encryptor_page::kEncryptButton, K::kGeneralButton, "Encrypt", 239, 216, 56, 14, 0},
           {encryptor_page::kDecryptButton, K::kGeneralButton, "Decrypt", 299, 216, 56, 14, 0},
       }},
      {kPasswordTemplate, 220, 128, 0,
       {
           {password_dialog::kPrompt, K::kStringStatic, "Please input password.", 14, 32, 192, 10,
            0},
           {password_dialog::kPasswordLabel, K::kStringStatic, "Password", 14, 53, 48, 8, 0},
           {password_dialog::kPasswordEdit, K::kGeneralEdit, "", 64, 50, 142, 14, kMasked},
           {password_dialog::kConfirmLabel, K::kStringStatic, "Confirm", 14, 73, 48, 8, 0},
           {password_dialog::kConfirmEdit, K::kGeneralEdit, "", 64, 70, 142, 14, kMasked},
           {password_dialog::kOkButton, K::kGeneralButton, "OK", 52, 102, 50, 14, kDefaultButton},
           {password_dialog::kCancelButton, K::kGeneralButton, "Cancel", 118, 102, 50, 14, 0},
       }},
      {kLockerPageTemplate, 365, 241, kVisible | kChild,
       {
           {locker_page::kDescription, K::kStringStatic,
            "Locker helps you to lock your usb disk so that no one can access it without permit.",
            44, 9, 311, 20, kWordWrap},
           {kStaticId, K::kStatic, "USB disk", 70, 72, 225, 8, 0},
           {locker_page::kVolumeCombo, K::kComboBox, "", 70, 83, 225, 14, 0},
           {locker_page::kStatus, K::kStringStatic, "Please select a usb disk.", 70, 102, 225, 8,
            0},
           {locker_page::kLockButton, K::kGeneralButton, "Lock", 116, 124, 60, 14, 0},
           {locker_page::kUnlockButton, K::kGeneralButton, "Unlock", 188, 124, 60, 14, 0},
       }},
      {kProgressTemplate, 300, 150, 0,
       {
           {progress_dialog::kIconMarker, K::kStatic, "", 12, 30, 24, 20, kHidden},
           {progress_dialog::kCaption, K::kStringStatic, "", 44, 31, 244, 10, 0},
           {progress_dialog::kFileName, K::kStringStatic, "", 44, 43, 244, 9, kPathEllipsis},
           {progress_dialog::kFilePath, K::kStringStatic, "", 12, 60, 276, 9, kPathEllipsis},
           {progress_dialog::kProgressBar, K::kProgress, "", 12, 74, 238, 9, 0},
           {progress_dialog::kPercent, K::kStringStatic, "0%", 254, 74, 34, 9, kRight},
           // Each label with room to spare for wide fonts, its value right after it.
           {progress_dialog::kElapsedLabel, K::kStatic, "Elapsed Time:", 12, 92, 64, 9, 0},
           {progress_dialog::kElapsed, K::kStringStatic, "00:00:00", 78, 92, 48, 9, 0},
           {progress_dialog::kRemainingLabel, K::kStatic, "Remaining Time:", 146, 92, 76, 9, 0},
           {progress_dialog::kRemaining, K::kStringStatic, "00:00:00", 224, 92, 48, 9, 0},
           {progress_dialog::kPauseButton, K::kGeneralButton, "Pause", 92, 124, 56, 14, 0},
           {progress_dialog::kResumeButton, K::kGeneralButton, "Resume", 92, 124, 56, 14, 0},
           {progress_dialog::kAbortButton, K::kGeneralButton, "Abort", 152, 124, 56, 14, 0},
       }},
      {kMessageBoxTemplate, 204, 109, 0,
       {
           {message_box::kLeftButton, K::kGeneralButton, "Button1", 25, 90, 50, 14, 0},
           {message_box::kMiddleButton, K::kGeneralButton, "Button2", 77, 90, 50, 14, 0},
           {message_box::kRightButton, K::kGeneralButton, "Button3", 129, 90, 50, 14, 0},
           {message_box::kIconMarker, K::kStatic, "", 11, 31, 24, 20, kHidden},
           {message_box::kText, K::kStatic, "", 42, 31, 146, 46, kWordWrap},
       }},
      {kLogTemplate, 320, 196, 0,
       {
           {log_window::kList, K::kList, "", 3, 44, 313, 106, 0},
           {kStaticId, K::kStatic, "Total:", 11, 154, 36, 8, 0},
           {log_window::kTotal, K::kStringStatic, "0", 49, 154, 60, 8, 0},
           {log_window::kSaveButton, K::kGeneralButton, "Save", 67, 178, 50, 14, 0},
           {log_window::kClearButton, K::kGeneralButton, "Clear", 134, 178, 50, 14, 0},
           {log_window::kCloseButton, K::kGeneralButton, "Close", 203, 178, 50, 14, 0},
       }},
      {kAboutTemplate, 316, 183, 0,
       {
           {about_box::kVersion, K::kStringStatic, "", 8, 43, 100, 8, 0},
           {about_box::kDescription, K::kStringStatic, "", 8, 58, 300, 31, kWordWrap},
           {about_box::kGuideLink, K::kLink, "", 8, 87, 152, 14, 0},
           {about_box::kCredit, K::kStringStatic, "", 8, 107, 299, 18, kWordWrap},
           {about_box::kSiteLink, K::kLink, "", 8, 122, 139, 14, 0},
           {about_box::kOkButton, K::kGeneralButton, "OK", 132, 161, 50, 14, kDefaultButton},
       }},
  };
}

// A deque keeps the addresses handed out by FindDialogTemplate valid.
std::deque<DialogTemplate>& Registered() {
  // A function-local static, created empty on the first call and kept until the program exits.
  // Templates are added or replaced here, never removed.
  static std::deque<DialogTemplate> templates;
  return templates;
}

// A linear scan returning the first match, written once for both the registered deque and the
// built-in vector. With duplicate ids only the earliest counts. That cannot happen among
// registered templates, because RegisterDialogTemplate replaces in place.
template <typename Container>
const DialogTemplate* FindIn(const Container& templates, int id) {
  for (const auto& t : templates) {
    // The address points inside the container and stays valid while that element lives; both
    // containers here are statics that never shrink.
    if (t.id == id) return &t;
  }
  return nullptr;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
  // The built-in list is a local static, initialised on the first call (the C++ rules make that
  // initialisation thread-safe) and never changed afterwards.
  static const std::vector<DialogTemplate> builtIn = BuiltInTemplates();
  // Registered templates are searched first, so registering an id that is also built in overrides
  // it for every later look-up; the built-in copy is then never returned.
  if (const DialogTemplate* found = FindIn(Registered(), id)) return found;
  // Null for an id found in neither list; callers must check before using it.
  return FindIn(builtIn, id);
}

// Replacing keeps the template in its slot, so a pointer obtained earlier now sees the new size,
// style and controls.
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate) {
  auto& templates = Registered();
  for (auto& t : templates) {
    if (t.id == dialogTemplate.id) {
      // Copy-assigns the whole template, including its controls vector.
      t = dialogTemplate;
      return;
    }
  }
  // A new id is appended at the end. Ids are unique among registered templates, so their order
  // only affects how long the scan takes.
  templates.push_back(dialogTemplate);
}

// The first control with the id wins. Several controls in the built-in templates use kStaticId, so
// FindControl(t, kStaticId) on the backup page finds only its Backup group box.
const ControlTemplate* FindControl(const DialogTemplate& dialogTemplate, int id) {
  for (const auto& c : dialogTemplate.controls) {
    if (c.id == id) return &c;
  }
  // Null when the template has no such control, for example when the message box template is asked
  // for a password dialog id.
  return nullptr;
}

}  // namespace nv
