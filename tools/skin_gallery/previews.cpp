/*
 * Builds the toolkit's windows and the program's own dialogs on sample content, shows each one,
 * and turns it into an image with transparent corners. Each picture function constructs a window,
 * calls Create, puts it into the wanted state (selection, focus, hover, timer ticks, an open
 * drop-down), then passes it to Capture. Capture shows the window, lets pending events run, grabs
 * it and clears every pixel outside the window's mask. The page pictures take their data from a
 * SampleUser's manager. The controls sheet first registers its own dialog template and then fills
 * a Preview built from it.
 */
#include "previews.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEnterEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>

#include "sample_user.h"
#include "app/about_dlg.h"
#include "app/backup_dlg.h"
#include "app/encryptor_dlg.h"
#include "app/locker_dlg.h"
#include "app/page_support.h"
#include "app/password_dlg.h"
#include "app/product_dlg.h"
#include "app/product_info.h"
#include "app/shredder_dlg.h"
#include "core/core_manager.h"
#include "core/job.h"
#include "core/messages.h"
#include "platform/known_folders.h"
#include "runner/file_processor_dlg.h"
#include "runner/log_dlg.h"
#include "skin/message_box.h"
#include "skin/resources.h"
#include "skin/skin_images.h"
#include "skin/zy_button.h"
#include "skin/zy_edit.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"

namespace gallery {
namespace {

using nv::ControlKind;
using K = nv::ControlKind;

// Id under which RegisterControlsTemplate registers the controls sheet and from which
// ControlsSheet builds its Preview.
constexpr int kControlsTemplate = 9001;

// Runs the event loop five times over, so that show, layout and paint events, and the events those
// post in turn, are handled before a grab.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Sends a synthetic enter event at local, window and screen point (2, 2), so the widget takes its
// under-the-pointer look without a real pointer.
void Hover(QWidget* widget) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(widget, &enter);
}

QIcon StandardIcon(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which); }

// Selects the rows whose Path column is one of paths as the user's clicks
// would (with Ctrl after the first): the last one clicked is the current row.
void SelectPaths(nv::CZyListCtrl& list, const QStringList& paths) {
  // A path not present in the list selects nothing, and the previous selection is always cleared
  // first.
  list.clearSelection();
  for (int row = 0; row < list.GetItemCount(); ++row) {
    if (paths.contains(list.GetItemText(row, 1))) {
      list.setCurrentCell(row, 1, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
}

// Item ids 2001 to 2051 are the ids ControlsSheet looks the controls up by; the disabled entries
// get that state from the kDisabled flag, the others from the fill.
void RegisterControlsTemplate() {
  nv::RegisterDialogTemplate(
      {kControlsTemplate, 365, 241, nv::kVisible | nv::kChild,
       {
           {nv::page::kDescription, K::kStringStatic,
            "Every control of the toolkit in its states: at rest, under the pointer, pressed, "
            "disabled and focused.",
            44, 9, 311, 20, nv::kWordWrap},
           {nv::kStaticId, K::kStatic, "Text buttons", 10, 41, 60, 8},
           {2001, K::kGeneralButton, "Normal", 72, 38, 52, 14},
           {2002, K::kGeneralButton, "Hover", 128, 38, 52, 14},
           {2003, K::kGeneralButton, "Pressed", 184, 38, 52, 14},
           {2004, K::kGeneralButton, "Disabled", 240, 38, 52, 14, nv::kDisabled},
           {2005, K::kGeneralButton, "Focused", 296, 38, 59, 14},
           {nv::kStaticId, K::kStatic, "Plain buttons", 10, 61, 60, 8},
           {2011, K::kButton, "Normal", 72, 58, 52, 14},
           {2012, K::kButton, "Hover", 128, 58, 52, 14},
           {2013, K::kButton, "Pressed", 184, 58, 52, 14},
           {2014, K::kButton, "Disabled", 240, 58, 52, 14, nv::kDisabled},
           {2015, K::kButton, "Current", 296, 58, 59, 14},
           {nv::kStaticId, K::kStatic, "Edits", 10, 81, 60, 8},
           {2021, K::kGeneralEdit, "At rest", 72, 78, 90, 14},
           {2022, K::kGeneralEdit, "Pointer over", 168, 78, 90, 14},
           {2023, K::kGeneralEdit, "secret", 264, 78, 91, 14, nv::kMasked},
           {2024, K::kEdit, "Plain edit", 72, 98, 90, 14},
           {2025, K::kGeneralEdit, "Disabled", 168, 98, 90, 14, nv::kDisabled},
           {2026, K::kComboBox, "", 264, 98, 91, 14},
           {nv::kStaticId, K::kStatic, "Texts", 10, 121, 60, 8},
           {2031, K::kGeneralButton, "A caption far too long", 72, 118, 52, 14},
           {2032, K::kStringStatic,
            "/home/alice/Documents/Reports/2026/quarterly-summary-final-version.xlsx", 136, 121,
            219, 8, nv::kPathEllipsis},
           {2041, K::kProgress, "", 72, 136, 200, 8},
           {2042, K::kLink, "<a href=\"https://example.org/guide\">Web guide</a>", 282, 135, 73,
            10},
           {2051, K::kList, "", 10, 150, 345, 84},
       }});
}

}  // namespace

// The fill is moved in and is run by OnInitDialog, not here.
Preview::Preview(int templateId, int backgroundId, bool captionButtons, Fill fill, QWidget* parent)
    : CZyDialogEx(templateId, parent),
      backgroundId_(backgroundId),
      captionButtons_(captionButtons),
      fill_(std::move(fill)) {}

bool Preview::OnInitDialog() {
  // The skin is set up first, so the description style and the fill act on skinned controls.
  InitSkin(backgroundId_, captionButtons_);
  nv::StyleDescription(Item<nv::CZyStringStatic>(nv::page::kDescription));
  // An empty Fill is skipped, so a Preview may also be built without sample content.
  if (fill_) fill_(*this);
  return true;
}

QImage Capture(QWidget& window) {
  window.show();
  window.activateWindow();
  Settle();
  // ARGB32 gives every pixel an alpha channel, so a cleared pixel becomes transparent rather than
  // black.
  QImage picture = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // A window without a mask keeps its whole rectangle; one with a rounded mask loses the corners
  // outside it.
  const QRegion outline = window.mask().isEmpty() ? QRegion(window.rect()) : window.mask();
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // Writing 0 sets alpha to zero as well; each pixel is tested once, so the cost grows with
      // width times height.
      if (!outline.contains(QPoint(x, y))) picture.setPixel(x, y, 0);
    }
  }
  return picture;
}

QImage ControlsSheet() {
  RegisterControlsTemplate();
  Preview sheet(kControlsTemplate, nv::skin_image::kShredderBackground, false, [](Preview& page) {
    // The Hover and Pressed buttons of both rows are given their states directly, so the sheet
    // shows them without a pointer or a mouse press.
    page.Item<nv::CZyButton>(2002)->SetState(nv::Focus);
    page.Item<nv::CZyButton>(2003)->SetState(nv::Selected);
    page.Item<nv::CZyButton>(2012)->SetState(nv::Focus);
    page.Item<nv::CZyButton>(2013)->SetState(nv::Selected);
    page.Item<nv::CZyButton>(2015)->SetKeepSelected(true);
    auto* combo = page.Item<QComboBox>(2026);
    combo->addItems({QStringLiteral("Use Gutmann algorithm"), QStringLiteral("Erase and write random data")});
    page.Item<QProgressBar>(2041)->setValue(64);
    auto* list = page.Item<nv::CZyListCtrl>(2051);
    list->SetExtendedStyle(nv::CZyListCtrl::kGridLines | nv::CZyListCtrl::kCheckBoxes |
                           nv::CZyListCtrl::kFullRowSelect);
    // Column widths are fractions of the client width, rounded down: with 500 pixels, Name gets
    // 150 and Path 350.
    const int width = list->ClientWidth();
    list->InsertColumn(0, QStringLiteral("Name"), width * 30 / 100);
    list->InsertColumn(1, QStringLiteral("Path"), width * 70 / 100);
    const char* names[] = {"budget.ods", "letters", "photo-0142.jpg", "taxes-2025.pdf", "notes.txt"};
    for (int i = 0; i < 5; ++i) {
      // Only row 1, the folder, gets the directory icon; the other four get the file icon.
      const int row = list->InsertItem(i, QString::fromUtf8(names[i]), StandardIcon(i == 1 ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
      list->SetItemText(row, 1, QStringLiteral("/home/alice/Documents/") + QString::fromUtf8(names[i]));
    }
    // Rows 1 and 3 are selected and row 3 is also checked, so the list shows a selected row both
    // with and without a check.
    list->SetSelected(1, true);
    list->SetSelected(3, true);
    list->SetCheck(3, true);
    list->Sort(0, true, false);
  });
  sheet.Create();
  // Keyboard focus on a text button shows its focus rectangle; an edit under the pointer its focus image.
  sheet.show();
  sheet.activateWindow();
  // Focus is set only after the sheet is shown, activated and settled, because a widget in a
  // window that is not active does not take keyboard focus.
  Settle();
  sheet.Item<nv::CZyButton>(2005)->setFocus();
  // The enter event is sent after focus, with a second Settle, so that both states are painted
  // before Capture grabs the sheet.
  Hover(sheet.GetDlgItem(2022));
  Settle();
  return Capture(sheet);
}

QImage MessageBoxPicture(const QString& text, int icon, unsigned buttons) {
  nv::CZyMessageBox box;
  box.SetText(text);
  box.SetIcon(icon);
  box.SetButtons(buttons);
  box.Create();
  return Capture(box);
}

QImage BackupPagePicture(SampleUser& user) {
  nv::CBackupDlg page(user.manager());
  page.Create();
  // Called after Create, so the list already holds rows to match against.
  SelectPaths(*page.List(), {QStringLiteral("/home/alice/Documents/thesis.odt")});
  return Capture(page);
}

QImage ShredderPagePicture(SampleUser& user) {
  nv::CShredderDlg page(user.manager());
  page.Create();
  SelectPaths(*page.List(), {QStringLiteral("/home/alice/Desktop/draft.docx"),
                             QStringLiteral("/home/alice/Documents/passport-scan.png")});
  return Capture(page);
}

QImage EncryptorPagePicture(SampleUser& user) {
  nv::CEncryptorDlg page(user.manager(), nullptr);
  page.Create();
  SelectPaths(*page.Item<nv::CZyListCtrl>(nv::encryptor_page::kList),
              {QStringLiteral("/home/alice/Documents/diary.txt")});
  return Capture(page);
}

QImage LockerPagePicture(SampleUser& user, bool volumesOpen) {
  nv::CLockerDlg page(user.manager(), SampleUser::NoVolumes(), user.usbSource());
  page.Create();
  // The page is captured before the popup opens, so the popup is pasted over a clean picture.
  QImage picture = Capture(page);
  if (!volumesOpen) return picture;
  // The drop-down is a window of its own, so it is drawn into the picture
  // where it stands over the page.
  auto* combo = page.Item<QComboBox>(nv::locker_page::kVolumeCombo);
  combo->showPopup();
  Settle();
  QWidget* dropDown = combo->view()->window();
  QPainter painter(&picture);
  // The popup's offset is the difference between its global origin and the page's, which places it
  // where it stands over the page.
  painter.drawImage(dropDown->mapToGlobal(QPoint(0, 0)) - page.mapToGlobal(QPoint(0, 0)),
                    dropDown->grab().toImage());
  // Painting is ended before the popup is hidden and the image returned.
  painter.end();
  combo->hidePopup();
  return picture;
}

QImage PasswordPicture(bool confirm) {
  using namespace nv;
  CPasswordDlg dialog(confirm);
  dialog.Create();
  dialog.Item<QLineEdit>(password_dialog::kPasswordEdit)->setText(QStringLiteral("correct horse"));
  // The confirmation text differs from the password text.
  if (confirm) dialog.Item<QLineEdit>(password_dialog::kConfirmEdit)->setText(QStringLiteral("correct"));
  dialog.show();
  dialog.activateWindow();
  Settle();
  // As in ControlsSheet, focus is given only after the dialog is shown and settled.
  dialog.GetDlgItem(password_dialog::kPasswordEdit)->setFocus();
  return Capture(dialog);
}

QImage ProgressPicture() {
  // A job record the picture fills in, without a worker: the dialog's start
  // is refused as busy and its ticks show these figures.
  nv::CCoreManager manager(nv::Env::Default(), nv::GetSpecialFolders());
  // The job state and figures are written before the dialog is created, so its first tick already
  // reads them.
  nv::CryptoJob& job = manager.cryptoJob;
  job.state = nv::JOB_RUNNING;
  job.totalPercent = 42.5;
  nv::SetCurrentFile(job, "/home/alice/Documents/Reports/2026/March/quarterly-summary-final.xlsx");
  nv::CFileProcessorDlg dialog(manager, true, 0, QString());
  dialog.Create();
  // 85 s of running: 00:01:25 elapsed and, at 42.5 %, 00:01:55 to go.
  for (int tick = 0; tick < 1700; ++tick) dialog.OnTimer(nv::CFileProcessorDlg::kTimerId);
  return Capture(dialog);
}

QImage LogPicture() {
  // Saving is not part of the picture, so the Env is never used.
  nv::CCoreManager manager(nv::Env::Default(), nv::GetSpecialFolders());
  nv::CLogDlg* log = nv::GetLogWindow(manager);
  const QString abnormal = QString::fromUtf8(nv::msg::kAbnormalResult);
  log->AddEntry(QStringLiteral("/home/alice/locked/report.pdf"), abnormal, QStringLiteral("permission denied"));
  log->AddEntry(QStringLiteral("/media/usb/notes.txt"), abnormal, QStringLiteral("disk full"));
  log->AddEntry(QStringLiteral("/home/alice/.cache/blob"), abnormal, QStringLiteral("cannot be read"));
  // The picture is taken before the log window is destroyed, and it is returned after that call.
  const QImage picture = Capture(*log);
  nv::DestroyLogWindow();
  return picture;
}

QImage AboutPicture() {
  // The picture opens no browser.
  nv::CAboutDlg box([](const QUrl&) { return false; });
  box.Create();
  return Capture(box);
}

QImage MainWindowPicture(SampleUser& user, int page) {
  // The program's own main window on the sample user's lists; Help opens no
  // browser and the Locker page locks nothing.
  nv::LockerSetup locker;
  // Each call of the volumes factory makes a new provider that opens no volume.
  locker.volumes = [] { return SampleUser::NoVolumes(); };
  locker.source = user.usbSource();
  nv::CProductDlg main(user.manager(), nullptr, locker, [](const QUrl&) { return false; });
  main.Create();
  // The page is switched before Capture, so the grab shows the chosen page.
  main.ShowPage(page);
  return Capture(main);
}

}  // namespace gallery
