// Ids of the program's dialog templates, of the controls in each, and of the
// toolkit's strings. Windows look their controls up by these names; the
// numbers are the ones the templates (templates.cpp) are built with.
#pragma once

namespace nv {

// Id of controls that are never looked up (plain labels, group boxes).
constexpr int kStaticId = -1;

// Common command ids, also used as dialog results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Dialog templates.
constexpr int kMainWindowTemplate = 102;
constexpr int kBackupPageTemplate = 135;
constexpr int kShredderPageTemplate = 136;
constexpr int kEncryptorPageTemplate = 137;
constexpr int kPasswordTemplate = 138;
constexpr int kLockerPageTemplate = 140;
constexpr int kProgressTemplate = 163;
constexpr int kMessageBoxTemplate = 165;
constexpr int kLogTemplate = 187;
constexpr int kAboutTemplate = 196;

// Controls of the main window (102).
namespace main_window {
constexpr int kPageArea = 1006;         // hidden: where the current page sits
constexpr int kLogoMarker = 1023;       // hidden: where the logo is drawn
constexpr int kSeparatorMarker = 1057;  // hidden: where the separator is drawn
constexpr int kVersion = 1028;
constexpr int kBackupButton = 1001;
constexpr int kEncryptorButton = 1003;
constexpr int kShredderButton = 1004;
constexpr int kLockerButton = 1005;
constexpr int kHelpButton = 1027;
constexpr int kAboutButton = 1046;
}  // namespace main_window

// Controls every function page has.
namespace page {
constexpr int kDescription = 1108;
}  // namespace page

// Controls the Backup and Shredder pages share, with the same ids in both.
namespace file_list_page {
constexpr int kDescription = page::kDescription;
constexpr int kList = 1014;
constexpr int kAddFilesButton = 1015;
constexpr int kAddFolderButton = 1016;
constexpr int kRemoveButton = 1010;
constexpr int kSelectAllButton = 1087;
}  // namespace file_list_page

// Controls of the Backup page (135).
namespace backup_page {
using namespace file_list_page;
constexpr int kBackupButton = 1001;
constexpr int kRecoveryGroup = 1113;
constexpr int kImageLabel = 1115;
constexpr int kImageEdit = 1112;
constexpr int kBrowseImageButton = 1046;
constexpr int kDestinationLabel = 1116;
constexpr int kDestinationEdit = 1114;
constexpr int kBrowseDestinationButton = 1044;
constexpr int kRecoverButton = 1045;
}  // namespace backup_page

// Controls of the Shredder page (136).
namespace shredder_page {
using namespace file_list_page;
constexpr int kMethodCombo = 1038;
constexpr int kShredButton = 1018;
}  // namespace shredder_page

// Controls of the Encryptor page (137).
namespace encryptor_page {
constexpr int kDescription = page::kDescription;
constexpr int kList = 1013;
constexpr int kAddFileButton = 1110;
constexpr int kAddFolderButton = 1111;
constexpr int kRemoveButton = 1010;
constexpr int kEncryptButton = 1009;
constexpr int kDecryptButton = 1011;
}  // namespace encryptor_page

// Controls of the password dialog (138).
namespace password_dialog {
constexpr int kPrompt = 1093;
constexpr int kPasswordLabel = 1065;
constexpr int kPasswordEdit = 1021;
constexpr int kConfirmLabel = 1033;
constexpr int kConfirmEdit = 1020;
constexpr int kOkButton = IDOK;
constexpr int kCancelButton = IDCANCEL;
}  // namespace password_dialog

// Controls of the Locker page (140).
namespace locker_page {
constexpr int kDescription = page::kDescription;
constexpr int kVolumeCombo = 1117;
constexpr int kStatus = 1093;
constexpr int kLockButton = 1044;
constexpr int kUnlockButton = 1045;
}  // namespace locker_page

// Controls of the progress dialog (163).
namespace progress_dialog {
constexpr int kIconMarker = 1079;  // hidden: where the operation's icon is drawn
constexpr int kCaption = 1078;
constexpr int kFileName = 1081;
constexpr int kFilePath = 1080;
constexpr int kProgressBar = 1048;
constexpr int kPercent = 1076;
constexpr int kElapsedLabel = 1084;
constexpr int kElapsed = 1082;
constexpr int kRemainingLabel = 1085;
constexpr int kRemaining = 1083;
constexpr int kPauseButton = 1046;
constexpr int kResumeButton = 1045;
constexpr int kAbortButton = 1088;
}  // namespace progress_dialog

// Controls of the message box (165).
namespace message_box {
constexpr int kLeftButton = 1052;
constexpr int kMiddleButton = 1053;
constexpr int kRightButton = 1055;
constexpr int kIconMarker = 1051;  // hidden: where the icon is drawn
constexpr int kText = 1054;
}  // namespace message_box

// Controls of the operation log window (187).
namespace log_window {
constexpr int kList = 1043;
constexpr int kTotal = 1086;
constexpr int kSaveButton = 1044;
constexpr int kClearButton = 1045;
constexpr int kCloseButton = IDCANCEL;
}  // namespace log_window

// Controls of the About box (196).
namespace about_box {
constexpr int kVersion = 1028;
constexpr int kDescription = 1121;
constexpr int kGuideLink = 1118;
constexpr int kCredit = 1122;
constexpr int kSiteLink = 1119;
constexpr int kOkButton = IDOK;
}  // namespace about_box

// The toolkit's own strings (LoadStringResource).
namespace toolkit_string {
constexpr int kOk = 166;
constexpr int kCancel = 167;
constexpr int kYes = 168;
constexpr int kNo = 169;
constexpr int kProductName = 173;
}  // namespace toolkit_string

}  // namespace nv
