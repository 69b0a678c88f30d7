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

 protected:
  bool OnInitDialog() override;

 private:
  int backgroundId_;
  bool captionButtons_;
  Fill fill_;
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
// The program's main window showing the page at index (nv::ProductPage).
QImage MainWindowPicture(SampleUser& user, int page);

}  // namespace gallery
