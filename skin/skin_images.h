// The interface images: skin ids, their files in the skin folder, and loading.
//
// Every window asks for its images by id; the files live in a folder "Skin"
// beside the executable, or in the data folder of an installed program (see
// FindSkinFolder). Nothing is cached: each window and control loads its own
// copies when it is built.
#pragma once

#include <QImage>
#include <QRect>
#include <string>

class QPainter;

namespace nv {

// Number of skin image ids; valid ids are 0 to kSkinImageCount - 1.
constexpr int kSkinImageCount = 53;

// Skin image ids by what they show. "Focus" images are drawn while the pointer
// is over a control, "selected" ones while it is pressed or current.
namespace skin_image {
enum : int {
  kPasswordBackground = 0,
  kMessageBackground = 1,
  kButtonNormal = 2,
  kButtonFocus = 3,  // also pressed
  kCloseNormal = 4,
  kCloseFocus = 5,
  kCloseSelected = 6,
  kMinimizeNormal = 7,  // its size places both caption buttons
  kMinimizeFocus = 8,
  kMinimizeSelected = 9,
  kEditNormal = 10,
  kEditFocus = 11,
  kIconOk = 12,
  kIconOkSmall = 13,
  kIconError = 14,
  kIconErrorSmall = 15,
  kIconTip = 16,
  kIconTipSmall = 17,
  kIconWarning = 18,
  kIconWarningSmall = 19,
  kIconAsk = 20,
  kIconAskSmall = 21,
  kMainBackground = 22,
  kMainLogo = 23,
  kMainSeparator = 24,
  kEncryptorButtonNormal = 25,
  kEncryptorButtonFocus = 26,
  kEncryptorButtonSelected = 27,
  kShredderButtonNormal = 28,
  kShredderButtonFocus = 29,
  kShredderButtonSelected = 30,
  kBackupButtonNormal = 31,
  kBackupButtonFocus = 32,
  kBackupButtonSelected = 33,
  kLockerButtonNormal = 34,
  kLockerButtonFocus = 35,
  kLockerButtonSelected = 36,
  kHelpButtonNormal = 37,
  kHelpButtonFocus = 38,
  kHelpButtonSelected = 39,
  kAboutButtonNormal = 40,
  kAboutButtonFocus = 41,
  kAboutButtonSelected = 42,
  kEncryptorBackground = 43,  // its size also sizes the main window's page area
  kShredderBackground = 44,
  kBackupBackground = 45,
  kLockerBackground = 46,
  kProgressBackground = 47,
  kLogBackground = 48,
  kAboutBackground = 49,
  kIconEncrypt = 50,  // encrypting and backing up
  kIconDecrypt = 51,  // decrypting and recovering
  kIconShred = 52,
};
}  // namespace skin_image

// The skin folder of a program whose executable lies in programFolder:
// programFolder + "/Skin" when that folder exists (the build tree, or a copy
// kept beside the executable); else the installed data folder
// programFolder + "/../share/norvane/Skin", written without the "..", when
// that exists, so a prefix moved elsewhere keeps working; else
// programFolder + "/Skin".
std::string FindSkinFolder(const std::string& programFolder);

// Sets the folder that holds the skin images. Without a call, the folder is
// FindSkinFolder of the executable's folder (asked of the application object,
// so one must exist by the first look-up).
void SetSkinFolder(const std::string& folder);
const std::string& GetSkinFolder();

// The skin folder, '/', and the relative name of the id; for an id outside
// 0..52 the skin folder followed by a single '/', which names no file.
std::string GetSkinImagePath(int id);

// Decodes a PNG file. A missing, unreadable or undecodable file gives a null
// image; nothing is reported.
QImage LoadPngBitmap(const std::string& path);

// LoadPngBitmap(GetSkinImagePath(id)).
QImage LoadSkinBitmap(int id);

// Draws the whole image onto target. When the sizes differ the image is
// stretched with its corners kept at their own size, so rounded outlines stay
// crisp. A null image draws nothing.
void DrawStretched(QPainter& painter, const QRect& target, const QImage& image);

// A copy of the image in which pure white (255, 255, 255) is transparent, for
// the icons that are drawn with white as their transparent colour.
QImage WithWhiteTransparent(const QImage& image);

}  // namespace nv
