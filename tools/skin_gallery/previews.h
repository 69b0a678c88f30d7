// Windows of the toolkit filled with sample content, as the program shows them.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

#include "skin/zy_dialog.h"

namespace gallery {

class SampleUser;

// A skinned dialog of any template with a background and a way to fill it.
class Preview : public nv::CZyDialogEx {
  Q_OBJECT

 public:
  using Fill = std::function<void(Preview&)>;
  Preview(int templateId, int backgroundId, bool captionButtons, Fill fill,
          QWidget* parent = nullptr);

  // An extra image drawn over the background at a point (logos, icons).
  void AddOverlay(const QImage& image, const QPoint& at);

 protected:
  bool OnInitDialog() override;
  void OnEraseBackground(QPainter& painter) override;

 private:
  int backgroundId_;
  bool captionButtons_;
  Fill fill_;
  std::vector<std::pair<QImage, QPoint>> overlays_;
};

// Builds, shows and captures a window; the pixels outside its rounded outline
// are left transparent.
QImage Capture(QWidget& window);

// The previews; each returns the captured picture.
QImage ControlsSheet();
QImage MessageBoxPicture(const QString& text, int icon, unsigned buttons);
// The program's pages, built by their own classes on the sample user's data.
QImage BackupPagePicture(SampleUser& user);
QImage ShredderPagePicture(SampleUser& user);
QImage EncryptorPagePicture(SampleUser& user);
// volumesOpen: with the list of volumes dropped down.
QImage LockerPagePicture(SampleUser& user, bool volumesOpen);
QImage PasswordPicture(bool confirm);
QImage ProgressPicture();
QImage LogPicture();
QImage AboutPicture();
// The main window's frame around the Shredder page.
QImage MainWindowPicture(SampleUser& user);

}  // namespace gallery
