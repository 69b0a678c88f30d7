// The Encryptor page: the monitored list with its state and time of adding,
// and the commands Add File, Add Folder, Remove, Encrypt and Decrypt. Adding
// asks for a new password and encrypts the item at once; removing and
// decrypting ask for the item's password first; encrypting uses the stored
// one. Every encryption and decryption runs under the progress dialog.
//
// The page holds no copy of the list: each change goes to the manager and is
// followed by a rebuild from it. Interface thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "skin/zy_dialog.h"

namespace nv {

class CCoreManager;
class CZyListCtrl;

class CEncryptorDlg : public CFunctionDlg {
  Q_OBJECT

 public:
  // Columns of the list.
  enum Column { kNameColumn = 0, kPathColumn = 1, kStatusColumn = 2, kTimeColumn = 3 };

  // manager: holds the monitored list and runs the jobs; it must outlive the
  // page. The list is built when the page is created (Create).
  CEncryptorDlg(CCoreManager& manager, QWidget* parent);

  // Refreshes the items' encrypted states and shows the list again in the
  // process-wide sort order of this page (ProcessPageStates().encryptor):
  // by name, path, status text or displayed time text, comparing UTF-16
  // code units, equal keys in id order, reversed when descending.
  void RebuildList();

  // Files and folders dropped onto the list or handed over from a file
  // manager's menu, each added as Add File or Add Folder would, in their
  // order. A protected path is warned about once per call; cancelling a
  // password question ends the call.
  void AddDroppedPaths(const QStringList& paths);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;

 private:
  CZyListCtrl* List() const;
  // The id of the first selected row; none without a selection.
  std::optional<uint32_t> SelectedItem() const;
  // The selected item, or none after telling the user to select one.
  std::optional<uint32_t> RequireSelection();

  void AddFile();
  void AddFolder();
  void Remove();
  void Encrypt();
  void Decrypt();

  // False, after telling the user, while the archive loaded unreadable or
  // damaged: saving the list would lose the items it still holds.
  bool MayChangeList();
  enum class AddOutcome { kAdded, kRefused, kCancelled };
  // Checks the path, asks for its new password, adds it, saves the list and
  // then encrypts the item under the progress dialog. A refusal is told
  // (kRefused), a path that no longer exists silently; kCancelled when the
  // user cancels the password question. When refusedProtected is given, a
  // protected path is not told but reported there.
  AddOutcome AddPath(const std::string& path, bool isFolder, bool* refusedProtected = nullptr);
  // Asks for the password of an existing item and checks it; none when the
  // user cancels or, after telling so, when it is wrong.
  std::optional<QString> AskItemPassword(uint32_t id);
  // Runs the progress dialog for one item, then rebuilds the list.
  void RunUnderProgress(bool encrypt, uint32_t id, const QString& password);
  // Removes the item and saves the list, telling the user when the list
  // cannot be saved (the archive then keeps the item); rebuilds the list.
  void RemoveItem(uint32_t id);

  CCoreManager& manager_;
};

}  // namespace nv
