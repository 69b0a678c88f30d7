/*
 * Implements the Backup page on top of the shared file list page. It adds Backup, Recover and two
 * Browse buttons, sends every other command back to CFileListPage, and keeps its rows in the
 * manager's backup list. Backup goes from a selection check through a yes/no question, the image
 * choice and a new password to a modal progress dialog. Recover checks the image and the
 * destination, remembers both in ProcessPageStates(), asks for the password and runs the progress
 * dialog in its recovery form. The remembered paths are process-wide, so a page built later shows
 * them again.
 */
#include "app/backup_dlg.h"

#include <QLabel>
#include <QLineEdit>

#include "app/password_dlg.h"
#include "backup/backup_places.h"
#include "backup/image_format.h"
#include "core/messages.h"
#include "runner/file_processor_dlg.h"
#include "skin/file_dialogs.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"

namespace nv {
namespace {

// "Norvane Image Files (*.dfi)|*.dfi|"
QString ImageFilter() {
  // kImageExtension fills both placeholders of the filter text: the pattern the user sees and the
  // pattern the dialog matches.
  return QString::fromStdString(msg::FormatText(msg::kImageFilter, {kImageExtension, kImageExtension}));
}

// The extension without its dot, as the save dialog adds it.
QString ImageDefaultExtension() { return QString::fromUtf8(kImageExtension + 1); }

void ShowError(const std::string& text) { ShowMessage(QString::fromStdString(text), MI_ERROR, MB_OK); }

}  // namespace

CBackupDlg::CBackupDlg(CCoreManager& manager, QWidget* parent)
    : CFileListPage(manager, kBackupPageTemplate, ProcessPageStates().backup, parent) {}

QLineEdit* CBackupDlg::ImageEdit() const { return Item<QLineEdit>(backup_page::kImageEdit); }

QLineEdit* CBackupDlg::DestinationEdit() const { return Item<QLineEdit>(backup_page::kDestinationEdit); }

bool CBackupDlg::OnInitDialog() {
  InitFileList(skin_image::kBackupBackground);
  FitEditLabels();
  const struct {
    int id;
    const char* tip;
  } tips[] = {
      {backup_page::kAddFilesButton, "Add files to backup."},
      {backup_page::kAddFolderButton, "Add folders to backup."},
      {backup_page::kRemoveButton, "Remove selected items."},
      {backup_page::kBackupButton, "Backup selected items."},
      {backup_page::kBrowseDestinationButton, "Browse for a destinaiton path."},
      {backup_page::kBrowseImageButton, "Browse for a image file."},
      {backup_page::kRecoverButton, "Recover from image file."},
  };
  for (const auto& [id, tip] : tips) {
    // Buttons missing from the template get no tip and cause no error.
    if (QWidget* button = GetDlgItem(id)) button->setToolTip(QString::fromUtf8(tip));
  }
  const PageStates& states = ProcessPageStates();
  // These values come from the process-wide state, so a new page shows what an earlier one last
  // chose or used.
  if (QLineEdit* edit = ImageEdit()) edit->setText(states.lastImagePath);
  if (QLineEdit* edit = DestinationEdit()) edit->setText(states.lastDestinationFolder);
  return true;
}

// Only the four page-specific ids are handled here. Add Files, Add Folder, Remove, Select All and
// any other id go on to CFileListPage.
void CBackupDlg::OnCommand(int id) {
  switch (id) {
    case backup_page::kBackupButton:
      Backup();
      break;
    case backup_page::kBrowseImageButton:
      BrowseImage();
      break;
    case backup_page::kBrowseDestinationButton:
      BrowseDestination();
      break;
    case backup_page::kRecoverButton:
      Recover();
      break;
    default:
      CFileListPage::OnCommand(id);
      break;
  }
}

void CBackupDlg::AddItems(const std::vector<std::string>& paths, std::vector<uint32_t>* added,
                          std::vector<std::string>* overlapping, std::vector<std::string>* refused) {
  // The manager fills the three out-lists. CFileListPage::AddPaths then warns once about refused
  // paths and refills the rows when something was added.
  manager().AddBackupItems(paths, added, overlapping, refused);
}

void CBackupDlg::RemoveItems(const std::vector<uint32_t>& ids) { manager().RemoveBackupItems(ids); }

void CBackupDlg::Backup() {
  // Ids are taken from the rows' item data, so they name the right items whatever the sort order.
  const std::vector<uint32_t> selected = SelectedIds();
  if (selected.empty()) {
    ShowMessage(QString::fromUtf8(msg::kSelectItems), MI_TIP, MB_OK);
    return;
  }
  if (ShowMessage(QString::fromUtf8(msg::kBackupQuestion), MI_ASK, MB_YESNO) != IDYES) return;
  // Cancelling at any of the next steps ends the backup before the progress dialog starts, so
  // nothing is written.
  const std::optional<QString> image = ChooseImageToWrite();
  if (!image) return;
  CPasswordDlg password(true, this);
  if (password.DoModal() != IDOK) return;
  CFileProcessorDlg progress(manager(), selected, *image, password.password(), this);
  progress.DoModal();
}

std::optional<QString> CBackupDlg::ChooseImageToWrite() {
  QString chosen;
  if (!ChooseSaveFile(QString::fromUtf8(msg::kUntitledImage), ImageFilter(), ImageDefaultExtension(), &chosen,
                      this)) {
    return std::nullopt;
  }
  // The image extension is added when the chosen name lacks it. The name checked below can
  // therefore differ from the one the save dialog asked about.
  const std::string image = WithImageExtension(chosen.toStdString());
  const ImagePlace place = CheckImagePlace(manager(), image);
  switch (place) {
    case ImagePlace::kNew:
      break;
    case ImagePlace::kExists:
      // For example, "a" becoming an existing "a.dfi" is asked about here, while an existing
      // "a.dfi" chosen as is was already confirmed by the save dialog.
      if (image != chosen.toStdString() &&
          ShowMessage(QString::fromStdString(ImagePlaceText(place, image)), MI_ASK, MB_YESNO) != IDYES) {
        return std::nullopt;
      }
      break;
    // Every other place is refused with its own text and ends the backup.
    default:
      ShowError(ImagePlaceText(place, image));
      return std::nullopt;
  }
  return QString::fromStdString(image);
}

void CBackupDlg::FitEditLabels() {
  for (int id : {backup_page::kImageLabel, backup_page::kDestinationLabel}) {
    QLabel* label = Item<QLabel>(id);
    if (!label) continue;
    const QRect place = label->geometry();
    // sizeHint uses the label's current font, so a taller desktop font gives a larger height here.
    const int needed = label->sizeHint().height();
    if (needed <= place.height()) continue;
    // The label keeps its centre. A 20-pixel label at top 10 has centre 19; if it needs 26 pixels
    // it moves to top 6 (19 minus 13) with height 26.
    label->setGeometry(place.left(), place.center().y() - needed / 2, place.width(), needed);
  }
}

void CBackupDlg::BrowseImage() {
  QString image;
  if (!ChooseOpenFile(ImageFilter(), &image, this)) return;
  // The chosen path is stored in the shared state at once, before any recovery runs.
  ProcessPageStates().lastImagePath = image;
  if (QLineEdit* edit = ImageEdit()) edit->setText(image);
}

void CBackupDlg::BrowseDestination() {
  QString folder;
  // An empty folder counts as a cancel, so the stored destination stays unchanged.
  if (!ChooseFolder(&folder, this) || folder.isEmpty()) return;
  ProcessPageStates().lastDestinationFolder = folder;
  if (QLineEdit* edit = DestinationEdit()) edit->setText(folder);
}

void CBackupDlg::Recover() {
  // Any state other than JOB_STOPPED ends the call without a message.
  if (manager().backupJob.state != JOB_STOPPED) return;
  // A missing edit gives an empty text for that path.
  const QString image = ImageEdit() ? ImageEdit()->text() : QString();
  const QString destination = DestinationEdit() ? DestinationEdit()->text() : QString();
  // Each refusal shows its own message and returns before the paths are remembered.
  switch (PrepareRecoveryPlaces(manager(), image.toStdString(), destination.toStdString())) {
    case RecoveryPlaces::kReady:
      break;
    case RecoveryPlaces::kInvalidImage:
      ShowError(msg::kInvalidImage);
      return;
    case RecoveryPlaces::kProtectedDestination:
      ShowError(msg::kProtectedDestination);
      return;
    case RecoveryPlaces::kInvalidDestination:
      ShowError(msg::kInvalidDestination);
      return;
  }
  PageStates& states = ProcessPageStates();
  // The paths are remembered once they pass the checks, even if the password question is then
  // cancelled.
  states.lastImagePath = image;
  states.lastDestinationFolder = destination;
  CPasswordDlg password(false, this);
  if (password.DoModal() != IDOK) return;
  CFileProcessorDlg recovery(manager(), image, destination, password.password(), this);
  recovery.DoModal();
}

}  // namespace nv
