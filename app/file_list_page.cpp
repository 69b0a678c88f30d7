/*
 * Provides the shared two-column file list page that the Backup page derives from. Subclasses
 * supply Items(), AddItems and RemoveItems. This base builds the Name and Path columns, handles
 * Add Files, Add Folder, Remove and Select All, takes dropped paths and sorts by the ListSortState
 * it is given. Every change ends with FillList, which rebuilds all rows from Items() under a read
 * lock and keeps only each item's id as row data. InitFileList runs from the subclass's setup; it
 * creates the columns and does the first fill.
 */
#include "app/file_list_page.h"

#include <QHeaderView>
#include <utility>

#include "core/messages.h"
#include "skin/file_dialogs.h"
#include "skin/message_box.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

namespace ids = file_list_page;

constexpr int kNameColumn = 0;
constexpr int kPathColumn = 1;
// The two shares together take the whole client width before Path is reset and stretched in
// InitFileList.
constexpr int kNamePercent = 30;
constexpr int kPathPercent = 70;

}  // namespace

CFileListPage::CFileListPage(CCoreManager& manager, int templateId, ListSortState& sortState,
                             QWidget* parent)
    : CFunctionDlg(templateId, parent), manager_(manager), sortState_(sortState) {}

CZyListCtrl* CFileListPage::List() const { return Item<CZyListCtrl>(ids::kList); }

// Ids come in the order SelectedRows gives. The result is empty without a list control or a
// selection.
std::vector<uint32_t> CFileListPage::SelectedIds() const {
  std::vector<uint32_t> selected;
  CZyListCtrl* list = List();
  if (!list) return selected;
  for (int row : list->SelectedRows()) selected.push_back(static_cast<uint32_t>(list->GetItemData(row)));
  return selected;
}

void CFileListPage::InitFileList(int backgroundId) {
  InitSkin(backgroundId, false);
  StyleDescription(Item<CZyStringStatic>(ids::kDescription));
  CZyListCtrl* list = List();
  if (!list) return;
  const int width = list->ClientWidth();
  // For a 500-pixel client width, Name gets 150 pixels and Path 350 before the stretch.
  list->InsertColumn(kNameColumn, QStringLiteral("Name"), width * kNamePercent / 100);
  list->InsertColumn(kPathColumn, QStringLiteral("Path"), width * kPathPercent / 100);
  // Path takes what Name leaves (its 70 %), so a vertical scroll bar narrows
  // it instead of adding a horizontal one that hides a row. A stretched
  // section never gets narrower than it was when the stretch began.
  QHeaderView* header = list->horizontalHeader();
  header->resizeSection(kPathColumn, header->minimumSectionSize());
  header->setStretchLastSection(true);
  list->SetExtendedStyle(CZyListCtrl::kGridLines | CZyListCtrl::kFullRowSelect | CZyListCtrl::kDoubleBuffer);
  list->SetContextMenuEnabled(true);
  AcceptDroppedPaths(list, [this](const QStringList& paths) { AddPaths(paths); });
  connect(list, &CZyListCtrl::sortRequested, this, [this](int column, bool) { OnSortRequested(column); });
  FillList();
}

void CFileListPage::FillList() {
  // The subclass hook runs first, even when there is no list control.
  BeforeFill();
  CZyListCtrl* list = List();
  if (!list) return;
  std::vector<std::pair<QString, ShredFileInfo>> keyed;
  if (sortState_.column == kNameColumn || sortState_.column == kPathColumn) {
    // The read lock is held only while each item is copied out by value.
    ReadAccess<ItemMap<ShredFileInfo>> items(Items());
    keyed.reserve(items->size());
    for (const auto& [id, info] : *items) {
      const std::string& key = sortState_.column == kNameColumn ? info->name : info->path;
      keyed.emplace_back(QString::fromStdString(key), *info);
    }
  }
  const std::vector<ShredFileInfo> rows = OrderRows(std::move(keyed), sortState_.ascending);

  list->SetRedraw(false);
  list->DeleteAllItems();
  list->ShowSortOrder(sortState_.column, sortState_.ascending);
  int row = 0;
  for (const ShredFileInfo& info : rows) {
    const QString path = QString::fromStdString(info.path);
    // Rows are inserted at indexes counting from 0 in the order OrderRows returns, so each one
    // lands at the end.
    list->InsertItem(row, QString::fromStdString(info.name), ItemIcon(path, info.isFolder != 0));
    list->SetItemData(row, info.id);
    list->SetItemText(row, kPathColumn, path);
    ++row;
  }
  list->SetRedraw(true);
  // Only the list's area of the page is scheduled for repainting.
  update(list->geometry());
}

void CFileListPage::OnCommand(int id) {
  switch (id) {
    case ids::kAddFilesButton:
      AddFiles();
      break;
    case ids::kAddFolderButton:
      AddFolder();
      break;
    case ids::kRemoveButton:
      Remove();
      break;
    case ids::kSelectAllButton:
      SelectAllRows();
      break;
    default:
      CFunctionDlg::OnCommand(id);
      break;
  }
}

void CFileListPage::AddFiles() {
  QStringList paths;
  if (!ChooseFiles(&paths, this) || paths.isEmpty()) return;
  AddPaths(paths);
}

void CFileListPage::AddFolder() {
  QString folder;
  if (!ChooseFolder(&folder, this) || folder.isEmpty()) return;
  AddPaths({folder});
}

void CFileListPage::AddPaths(const QStringList& paths) {
  std::vector<uint32_t> added;
  std::vector<std::string> overlapping;
  std::vector<std::string> refused;
  AddItems(ToPaths(paths), &added, &overlapping, &refused);
  // One warning covers all refused paths. Overlapping paths are dropped without a message.
  if (!refused.empty()) ShowMessage(QString::fromUtf8(msg::kProtectedItems), MI_WARNING, MB_OK);
  // The rows are refilled only when at least one item was added.
  if (!added.empty()) FillList();
}

void CFileListPage::Remove() {
  const std::vector<uint32_t> selected = SelectedIds();
  if (selected.empty()) {
    ShowMessage(QString::fromUtf8(msg::kSelectItems), MI_TIP, MB_OK);
    return;
  }
  // All selected ids go to RemoveItems in one call, then the rows are rebuilt.
  RemoveItems(selected);
  FillList();
}

void CFileListPage::SelectAllRows() {
  CZyListCtrl* list = List();
  if (!list) return;
  list->SelectAll();
  // Focus moves to the list, so its selection shows as active and the keyboard acts on it.
  list->setFocus();
}

void CFileListPage::OnSortRequested(int column) {
  // The shared sort state is updated before the refill, so FillList reads the new column and
  // direction.
  ApplySortRequest(sortState_, column);
  FillList();
}

}  // namespace nv
