// What the Shredder and Backup pages share: a list of files and folders that
// the core manager keeps, shown in the page's sort order, with the buttons
// Add Files, Add Folder, Remove and Select All, and files and folders dropped
// onto the list.
#pragma once

#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "app/page_support.h"
#include "core/core_manager.h"
#include "skin/zy_dialog.h"

namespace nv {

class CZyListCtrl;

class CFileListPage : public CFunctionDlg {
  Q_OBJECT

 public:
  CCoreManager& manager() const { return manager_; }
  CZyListCtrl* List() const;
  // The item ids of the selected rows, in row order.
  std::vector<uint32_t> SelectedIds() const;

  // What the Add buttons, a drop and a file manager's menu do: the paths go
  // to the manager's list; protected ones are told once, with one warning,
  // overlapping and missing ones are dropped silently; the rows are rebuilt
  // when any was added.
  void AddPaths(const QStringList& paths);

 protected:
  // manager must outlive the page; sortState is the process-wide sort state
  // of this page's list (ProcessPageStates()).
  CFileListPage(CCoreManager& manager, int templateId, ListSortState& sortState, QWidget* parent);

  // The manager's list the page shows, and its add and remove operations.
  using ItemList = CSyncData<ItemMap<ShredFileInfo>>;
  virtual ItemList& Items() = 0;
  virtual void AddItems(const std::vector<std::string>& paths, std::vector<uint32_t>* added,
                        std::vector<std::string>* overlapping, std::vector<std::string>* refused) = 0;
  virtual void RemoveItems(const std::vector<uint32_t>& ids) = 0;
  // Runs before every fill of the rows.
  virtual void BeforeFill() {}

  // The first steps of a page's initialisation: the skin without caption
  // buttons, the list's columns "Name" and "Path" at 30 % and 70 % of its
  // width (Path then keeps the rest of the width) with grid lines and
  // full-row selection, its right-click menu and drops, the sort requests of
  // its header, the description's look, the rows.
  void InitFileList(int backgroundId);
  // Rebuilds every row from the manager's list: ordered by name (sort column
  // 0) or path (1) in the page's direction, equal keys in id order; no rows
  // for any other column. Each row: the name with the icon of its kind, the
  // path, and the item id as its data.
  void FillList();

  // Add Files, Add Folder, Remove and Select All; the rest goes to the base.
  void OnCommand(int id) override;

 private:
  void AddFiles();
  void AddFolder();
  void Remove();
  void SelectAllRows();
  void OnSortRequested(int column);

  CCoreManager& manager_;
  ListSortState& sortState_;
};

}  // namespace nv
