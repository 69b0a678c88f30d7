/*
 * Turns skin image ids into file paths and images, and draws them. An id indexes the relative-name
 * table, and GetSkinImagePath puts the skin folder in front of that name. The folder is found
 * once, on first use, unless SetSkinFolder chose it earlier, and LoadSkinBitmap then decodes the
 * file. DrawStretched scales an image to any rectangle while keeping its corners at their own
 * size, and WithWhiteTransparent keys out pure white. The folder is the only state kept between
 * calls.
 */
#include "skin/skin_images.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <array>

namespace nv {
namespace {

// Relative names by id; the program finds every image by these names.
constexpr std::array<const char*, kSkinImageCount> kRelativeNames = {
    "window/PASSWORD_BKG.png",           // 0
    "window/MESSAGE_BKG.png",            // 1
    "misc/BTN_NORMAL.png",               // 2
    "misc/BTN_FOCUS.png",                // 3
    "misc/BTN_CLOSE_NORMAL.png",         // 4
    "misc/BTN_CLOSE_FOCUS.png",          // 5
    "misc/BTN_CLOSE_SELECTED.png",       // 6
    "misc/BTN_MIN_NORMAL.png",           // 7
    "misc/BTN_MIN_FOCUS.png",            // 8
    "misc/BTN_MIN_SELECTED.png",         // 9
    "misc/EDIT_NORMAL.png",              // 10
    "misc/EDIT_FOCUS.png",               // 11
    "misc/ICO_OK.png",                   // 12
    "misc/ICO_OK_S.png",                 // 13
    "misc/ICO_ERROR.png",                // 14
    "misc/ICO_ERROR_S.png",              // 15
    "misc/ICO_TIP.png",                  // 16
    "misc/ICO_TIP_S.png",                // 17
    "misc/ICO_WARNING.png",              // 18
    "misc/ICO_WARNING_S.png",            // 19
    "misc/ICO_ASK.png",                  // 20
    "misc/ICO_ASK_S.png",                // 21
    "main/MAIN_BKG.png",                 // 22
    "main/MAIN_LOGO.png",                // 23
    "main/MAIN_SEPERATOR.png",           // 24
    "main/BTN_ENCRYPTOR_NORMAL.png",     // 25
    "main/BTN_ENCRYPTOR_FOCUS.png",      // 26
    "main/BTN_ENCRYPTOR_SELECTED.png",   // 27
    "main/BTN_SHREDDER_NORMAL.png",      // 28
    "main/BTN_SHREDDER_FOCUS.png",       // 29
    "main/BTN_SHREDDER_SELECTED.png",    // 30
    "main/BTN_BACKUP_NORMAL.png",        // 31
    "main/BTN_BACKUP_FOCUS.png",         // 32
    "main/BTN_BACKUP_SELECTED.png",      // 33
    "main/BTN_LOCKER_NORMAL.png",        // 34
    "main/BTN_LOCKER_FOCUS.png",         // 35
    "main/BTN_LOCKER_SELECTED.png",      // 36
    "main/BTN_HELP_NORMAL.png",          // 37
    "main/BTN_HELP_FOCUS.png",           // 38
    "main/BTN_HELP_SELECTED.png",        // 39
    "main/BTN_FEEDBACK_NORMAL.png",      // 40
    "main/BTN_FEEDBACK_FOCUS.png",       // 41
    "main/BTN_FEEDBACK_SELECTED.png",    // 42
    "encryptor/ENCRYPTOR_BKG.png",       // 43
    "shredder/SHREDDER_BKG.png",         // 44
    "backup/BACKUP_BKG.png",             // 45
    "locker/LOCKER_BKG.png",             // 46
    "window/PROGRESS_BKG.png",           // 47
    "window/LOG_BKG.png",                // 48
    "window/ABOUT_BKG.png",              // 49
    "misc/ICO_ENCRYPT.png",              // 50
    "misc/ICO_DECRYPT.png",              // 51
    "misc/ICO_SHRED.png",                // 52
};

// A function-local static is built on first use, so the folder can be read or set while other
// files are being statically initialised, whatever their order.
std::string& SkinFolder() {
  static std::string folder;
  return folder;
}

// The flag is kept apart from the string, so a folder set to an empty string still counts as
// chosen and is not replaced by the look-up.
bool& SkinFolderSet() {
  static bool set = false;
  return set;
}

// Where an installed program keeps its skin, relative to its executable's
// folder: <prefix>/bin/norvane reads <prefix>/share/norvane/Skin.
constexpr const char* kInstalledSkinFolder = "/../share/norvane/Skin";

// Largest corner kept unscaled when an image is stretched.
constexpr int kMaxCorner = 6;

}  // namespace

// The last fallback gives the folder beside the executable even when it does not exist, so paths
// are still formed and every load gives a null image.
std::string FindSkinFolder(const std::string& programFolder) {
  const std::string beside = programFolder + "/Skin";
  if (QFileInfo(QString::fromStdString(beside)).isDir()) return beside;
  // cleanPath folds the "..": a programFolder of "/opt/nv/bin" gives "/opt/nv/share/norvane/Skin".
  const QString installed = QDir::cleanPath(QString::fromStdString(programFolder + kInstalledSkinFolder));
  if (QFileInfo(installed).isDir()) return installed.toStdString();
  return beside;
}

void SetSkinFolder(const std::string& folder) {
  SkinFolder() = folder;
  SkinFolderSet() = true;
}

// The first call without SetSkinFolder asks the application object for its folder, so it must come
// after the QCoreApplication is constructed; the answer is stored and later calls only read it.
const std::string& GetSkinFolder() {
  if (!SkinFolderSet()) {
    SetSkinFolder(FindSkinFolder(QCoreApplication::applicationDirPath().toStdString()));
  }
  return SkinFolder();
}

std::string GetSkinImagePath(int id) {
  std::string path = GetSkinFolder() + "/";
  // The range is checked before the size_t cast, so a negative id cannot wrap to a huge index.
  if (id >= 0 && id < kSkinImageCount) path += kRelativeNames[static_cast<size_t>(id)];
  return path;
}

QImage LoadPngBitmap(const std::string& path) {
  QImage image;
  // The format is forced to PNG, so a file in another format fails instead of being decoded by its
  // content.
  if (!image.load(QString::fromStdString(path), "PNG")) return QImage();
  return image;
}

QImage LoadSkinBitmap(int id) { return LoadPngBitmap(GetSkinImagePath(id)); }

// Nine-slice drawing: each axis is cut into corner, middle and corner; the corners are copied at
// their own size and the middles stretched. A 20x10 image into a 100x30 target at (0,0): cx =
// min(6, 6, 50) = 6 and cy = min(6, 3, 15) = 3, so the source cuts are x 0,6,14,20 and y 0,3,7,10,
// and the target cuts are x 0,6,94,100 and y 0,3,27,30.
void DrawStretched(QPainter& painter, const QRect& target, const QImage& image) {
  if (image.isNull() || target.isEmpty()) return;
  // Equal sizes need no scaling, so the image is drawn once, pixel for pixel.
  if (image.size() == target.size()) {
    painter.drawImage(target.topLeft(), image);
    return;
  }
  const int w = image.width();
  const int h = image.height();
  // A corner is at most a third of the image and half of the target, so the two corners never
  // overlap. An image under 3 pixels wide gets cx 0: its corner slices are empty and its middle
  // covers the whole width.
  const int cx = std::min({kMaxCorner, w / 3, target.width() / 2});
  const int cy = std::min({kMaxCorner, h / 3, target.height() / 2});
  // Source and target cuts: corner, middle, corner on each axis.
  const int sx[4] = {0, cx, w - cx, w};
  const int sy[4] = {0, cy, h - cy, h};
  // right() + 1 is the first pixel past the right edge, so the last cut equals left() + width().
  const int tx[4] = {target.left(), target.left() + cx, target.right() + 1 - cx, target.right() + 1};
  const int ty[4] = {target.top(), target.top() + cy, target.bottom() + 1 - cy, target.bottom() + 1};
  // save and restore keep the smooth-scaling hint from leaking into the caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      // A QRect built from two corners includes both of them, hence the - 1 on each far edge.
      const QRect from(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
      const QRect to(QPoint(tx[col], ty[row]), QPoint(tx[col + 1] - 1, ty[row + 1] - 1));
      // Skips the slices that a zero corner leaves empty.
      if (from.isEmpty() || to.isEmpty()) continue;
      painter.drawImage(to, image, from);
    }
  }
  painter.restore();
}

QImage WithWhiteTransparent(const QImage& image) {
  if (image.isNull()) return image;
  // ARGB32 stores one unpremultiplied 32-bit QRgb per pixel, so each scanline can be read as QRgb,
  // and a value of zero is fully transparent.
  QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < keyed.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) {
      // The mask ignores alpha, so a white pixel is cleared whatever its alpha. Any other colour
      // is kept, even (254, 255, 255).
      if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = 0;
    }
  }
  return keyed;
}

}  // namespace nv
