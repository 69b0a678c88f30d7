// The Backup page: the backup list, backed up into a new image under the
// progress dialog, and the recovery of an image into a destination folder.
#pragma once

#include <QString>
#include <optional>

#include "app/file_list_page.h"

class QLineEdit;

namespace nv {

class CBackupDlg : public CFileListPage {
  Q_OBJECT

 public:
  // manager must outlive the page. Create() builds and fills it and shows
  // the image and destination last chosen or used (ProcessPageStates()).
  explicit CBackupDlg(CCoreManager& manager, QWidget* parent = nullptr);

  QLineEdit* ImageEdit() const;
  QLineEdit* DestinationEdit() const;

 protected:
  bool OnInitDialog() override;
  // Backup, the two Browse buttons and Recover, besides the list's buttons.
  void OnCommand(int id) override;
  ItemList& Items() override { return manager().backupItems; }
  void AddItems(const std::vector<std::string>& paths, std::vector<uint32_t>* added,
                std::vector<std::string>* overlapping, std::vector<std::string>* refused) override;
  void RemoveItems(const std::vector<uint32_t>& ids) override;

 private:
  // Asks, then takes an image name and a new password and writes the
  // selected items into the image under the progress dialog. The rows stay
  // as they are.
  void Backup();
  // The image the save dialog names, with ".dfi" when it lacks it; none when
  // the user cancels or the place is refused (told with its reason). An
  // existing image is replaced only after a yes: the save dialog asks about
  // the name it returns, the page about a name that differs from it.
  std::optional<QString> ChooseImageToWrite();
  // The labels beside the two edits take the height their lines need with
  // the desktop's font (the template's height cuts descenders off with a
  // font taller than it was laid out for), keeping their centres.
  void FitEditLabels();
  void BrowseImage();
  void BrowseDestination();
  // Checks the image and the destination (creating a missing destination one
  // level deep), remembers both, takes the password and restores the image
  // under the progress dialog. Does nothing while a backup or recovery runs.
  void Recover();
};

}  // namespace nv
