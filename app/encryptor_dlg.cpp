/*
 * Runs the Encryptor page: a single-selection list of monitored files and folders read from the
 * manager's monitorItems, with five buttons that change or process them. Adding and removing first
 * check that the archive holding the list can be changed. Adding saves the archive before the
 * first encryption and erases the item again if the save fails. Encryption and decryption run in a
 * modal progress dialog, and the list is rebuilt from the manager afterwards. The only state a row
 * keeps is the item id stored as its row data.
 */
#include "app/encryptor_dlg.h"

#include <QHeaderView>
#include <QStyle>
#include <iterator>
#include <utility>
#include <vector>

#include "app/page_support.h"
#include "app/password_dlg.h"
#include "core/core_manager.h"
#include "core/messages.h"
#include "crypt/archive.h"
#include "crypt/monitor_list.h"
#include "runner/file_processor_dlg.h"
#include "skin/file_dialogs.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

using namespace encryptor_page;

// One column's title and its share of the list's client width in percent. The four shares in
// kColumns add up to 100.
struct ColumnLayout {
  const char* title;
  int percent;
};

// The order must match the Column enum, because ColumnWidths and the header setup index these
// entries by those values.
constexpr ColumnLayout kColumns[] = {{"Name", 20}, {"Path", 40}, {"Status", 20}, {"Time", 20}};

// 08-28-2088 08:08:08: a time text of the widest digits in most fonts.
constexpr double kWidestTime = 68908.3389815;

struct ButtonTip {
  int id;
  const char* tip;
};

constexpr ButtonTip kTooltips[] = {
    {kAddFileButton, "Add a file to monitor."},   {kAddFolderButton, "Add a folder to monitor."},
    {kRemoveButton, "Remove selected item."},     {kEncryptButton, "Encrypt selected item."},
    {kDecryptButton, "Decrypt selected item."},
};

// What one row shows.
struct Row {
  // Kept as row data, so a selected row maps back to the manager's item.
  uint32_t id = 0;
  bool isFolder = false;
  QString name;
  QString path;
  QString status;
  QString time;
};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The columns' shares of the list's width, truncated to whole pixels. The
// Time column takes at least what its text needs, so it is never cut; the
// Path column, whose long paths are cut anyway, gives up the difference.
std::vector<int> ColumnWidths(const CZyListCtrl& list) {
  const int width = list.ClientWidth();
  std::vector<int> widths;
  for (const ColumnLayout& column : kColumns) widths.push_back(width * column.percent / 100);
  // The cell's text margins, the grid line, and a little air before the edge.
  const int textMargins = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
  const int gridLine = 1;
  const int air = list.fontMetrics().averageCharWidth();
  // This is the same formatter the rows use, so the measured width matches the real cells.
  const int timeText = list.fontMetrics().horizontalAdvance(Text(FormatMonitorTime(kWidestTime)));
  // For a 600-pixel client width the shares are 120, 240, 120 and 120. If Time needs 150, it gets
  // 150 and Path drops to 210, and the total stays 600.
  const int shortfall = timeText + textMargins + gridLine + air - widths[CEncryptorDlg::kTimeColumn];
  if (shortfall > 0) {
    widths[CEncryptorDlg::kTimeColumn] += shortfall;
    widths[CEncryptorDlg::kPathColumn] -= shortfall;
  }
  return widths;
}

bool IsFolder(CCoreManager& manager, const std::string& path) {
  uint32_t attributes = 0;
  // Unreadable attributes give false, so a path that cannot be read counts as a file.
  return manager.env()->GetAttributes(path, &attributes) && (attributes & kAttrDirectory);
}

}  // namespace

CEncryptorDlg::CEncryptorDlg(CCoreManager& manager, QWidget* parent)
    : CFunctionDlg(kEncryptorPageTemplate, parent), manager_(manager) {}

CZyListCtrl* CEncryptorDlg::List() const { return Item<CZyListCtrl>(kList); }

bool CEncryptorDlg::OnInitDialog() {
  InitSkin(skin_image::kEncryptorBackground, false);
  StyleDescription(Item<CZyStringStatic>(kDescription));
  if (CZyListCtrl* list = List()) {
    // Widths are worked out once, from the client width at creation.
    const std::vector<int> widths = ColumnWidths(*list);
    for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
      list->InsertColumn(column, QString::fromUtf8(kColumns[column].title), widths[static_cast<size_t>(column)]);
    }
    // Path takes what the others leave, so a vertical scroll bar narrows it
    // rather than pushing Time out of sight.
    list->horizontalHeader()->setSectionResizeMode(kPathColumn, QHeaderView::Stretch);
    list->SetExtendedStyle(CZyListCtrl::kGridLines | CZyListCtrl::kFullRowSelect | CZyListCtrl::kDoubleBuffer);
    list->SetSingleSelection(true);
    list->SetContextMenuEnabled(false);
    connect(list, &CZyListCtrl::sortRequested, this, [this](int column, bool) {
      // The clicked column is applied to the process-wide encryptor sort state. The bool the
      // signal carries is not used.
      ApplySortRequest(ProcessPageStates().encryptor, column);
      RebuildList();
    });
    AcceptDroppedPaths(list, [this](const QStringList& paths) { AddDroppedPaths(paths); });
  }
  // The first build runs after the columns exist, so each text lands in its column. Without a list
  // control RebuildList returns at once.
  RebuildList();
  for (const ButtonTip& button : kTooltips) {
    if (QWidget* control = GetDlgItem(button.id)) control->setToolTip(QString::fromUtf8(button.tip));
  }
  return true;
}

void CEncryptorDlg::OnCommand(int id) {
  switch (id) {
    case kAddFileButton: AddFile(); return;
    case kAddFolderButton: AddFolder(); return;
    case kRemoveButton: Remove(); return;
    case kEncryptButton: Encrypt(); return;
    case kDecryptButton: Decrypt(); return;
    default: CFunctionDlg::OnCommand(id);
  }
}

void CEncryptorDlg::RebuildList() {
  CZyListCtrl* list = List();
  if (!list) return;
  // States are refreshed before the rows are read, so every rebuild shows current Status texts.
  RefreshEncryptedStates(manager_);
  const ListSortState sort = ProcessPageStates().encryptor;
  std::vector<std::pair<QString, Row>> keyed;
  {
    // The read lock on monitorItems is held only while rows are copied out. The widget is filled
    // after the lock is released.
    ReadAccess<ItemMap<MonitorFileInfo>> items(manager_.monitorItems);
    keyed.reserve(items->size());
    for (const auto& [id, info] : *items) {
      Row row{id, info->isFolder != 0, Text(info->name), Text(info->path),
              QString::fromUtf8(MonitorStatusText(*info)), Text(FormatMonitorTime(info->addedTime))};
      QString key;
      // Any column other than Path, Status or Time sorts by name.
      switch (sort.column) {
        case kPathColumn: key = row.path; break;
        case kStatusColumn: key = row.status; break;
        // Time sorts by its displayed text, not by the stored time value.
        case kTimeColumn: key = row.time; break;
        default: key = row.name; break;
      }
      keyed.emplace_back(std::move(key), std::move(row));
    }
  }
  // Drawing is off while the rows are replaced, so the list is painted once at the end.
  list->SetRedraw(false);
  list->DeleteAllItems();
  list->ShowSortOrder(sort.column, sort.ascending);
  for (const Row& row : OrderRows(std::move(keyed), sort.ascending)) {
    // Each row is appended at the end, so the shown order is exactly the order OrderRows returns.
    const int index = list->InsertItem(list->GetItemCount(), row.name, ItemIcon(row.path, row.isFolder));
    list->SetItemData(index, row.id);
    list->SetItemText(index, kPathColumn, row.path);
    list->SetItemText(index, kTimeColumn, row.time);
    list->SetItemText(index, kStatusColumn, row.status);
  }
  list->SetRedraw(true);
  list->repaint();
}

std::optional<uint32_t> CEncryptorDlg::SelectedItem() const {
  const CZyListCtrl* list = List();
  if (!list) return std::nullopt;
  const std::vector<int> rows = list->SelectedRows();
  if (rows.empty()) return std::nullopt;
  // The list allows a single selection, so the first selected row is the only one.
  return static_cast<uint32_t>(list->GetItemData(rows.front()));
}

std::optional<uint32_t> CEncryptorDlg::RequireSelection() {
  std::optional<uint32_t> id = SelectedItem();
  if (!id) ShowMessage(QString::fromUtf8(msg::kSelectAnItem), MI_TIP, MB_OK);
  return id;
}

bool CEncryptorDlg::MayChangeList() {
  if (ArchiveSaveRefusal(manager_) == ArchiveSave::kOk) return true;
  ShowMessage(Text(msg::FormatText(msg::kArchiveNotChangeable, {manager_.archivePath})), MI_ERROR, MB_OK);
  return false;
}

void CEncryptorDlg::AddFile() {
  if (!MayChangeList()) return;
  QString path;
  // An empty path counts as a cancel.
  if (!ChooseOpenFile(QString(), &path, this) || path.isEmpty()) return;
  AddPath(path.toStdString(), false);
}

void CEncryptorDlg::AddFolder() {
  if (!MayChangeList()) return;
  QString path;
  if (!ChooseFolder(&path, this) || path.isEmpty()) return;
  const std::string folder = path.toStdString();
  // A chosen folder whose attributes do not show a directory is dropped without a message.
  if (!IsFolder(manager_, folder)) return;
  AddPath(folder, true);
}

void CEncryptorDlg::AddDroppedPaths(const QStringList& paths) {
  if (!MayChangeList()) return;
  const std::vector<std::string> dropped = ToPaths(paths);
  // The guard's answer does not depend on the list, so the one warning of the
  // drop can name the kinds of all its protected paths.
  bool protectedFile = false;
  bool protectedFolder = false;
  for (const std::string& path : dropped) {
    if (CheckMonitorCandidate(manager_, path) == MonitorCandidate::kProtected)
      (IsFolder(manager_, path) ? protectedFolder : protectedFile) = true;
  }
  // Only files, or none, protected gives kProtectedFile; only folders gives kProtectedFolder; both
  // give kProtectedItems. For example, one protected folder and one protected file in a drop give
  // kProtectedItems.
  const char* protectedText = !protectedFolder ? msg::kProtectedFile
                              : !protectedFile ? msg::kProtectedFolder
                                               : msg::kProtectedItems;
  // The warning is shown at most once, for the first protected path met in this second pass.
  bool warned = false;
  for (const std::string& path : dropped) {
    bool refusedProtected = false;
    // AddPath checks each path again, so a path gone since the first pass is skipped silently.
    const AddOutcome outcome = AddPath(path, IsFolder(manager_, path), &refusedProtected);
    // Cancelling a password ends the drop. Paths after it are not added.
    if (outcome == AddOutcome::kCancelled) return;
    if (refusedProtected && !warned) {
      warned = true;
      ShowMessage(QString::fromUtf8(protectedText), MI_WARNING, MB_OK);
    }
  }
}

CEncryptorDlg::AddOutcome CEncryptorDlg::AddPath(const std::string& path, bool isFolder, bool* refusedProtected) {
  const MonitorCandidate candidate = CheckMonitorCandidate(manager_, path);
  // A path that vanished since it was chosen is let go without a word.
  if (candidate == MonitorCandidate::kNotFound) return AddOutcome::kRefused;
  // A protected path is silent only when the caller passes refusedProtected. Otherwise it reaches
  // the warning below like any other refusal.
  if (candidate == MonitorCandidate::kProtected && refusedProtected) {
    *refusedProtected = true;
    return AddOutcome::kRefused;
  }
  if (candidate != MonitorCandidate::kAccepted) {
    ShowMessage(Text(MonitorCandidateText(candidate, path, isFolder)), MI_WARNING, MB_OK);
    return AddOutcome::kRefused;
  }
  // The password is asked only after the path passes, so a refused path never prompts.
  CPasswordDlg passwordDialog(true, this);
  if (passwordDialog.DoModal() != IDOK) return AddOutcome::kCancelled;
  const QString password = passwordDialog.password();

  AddRefusal refusal = AddRefusal::kNone;
  const std::optional<uint32_t> id = InsertMonitorItem(manager_, path, password.toStdString(), &refusal);
  if (!id) {
    // Every refusal other than kPasswordTooLong is shown as a path too long to monitor.
    ShowMessage(QString::fromUtf8(refusal == AddRefusal::kPasswordTooLong ? msg::kPasswordTooLong
                                                                          : msg::kPathTooLongToMonitor),
                MI_WARNING, MB_OK);
    return AddOutcome::kRefused;
  }
  // The files are encrypted only once the list that holds their password is
  // safe on disk.
  if (SaveArchive(manager_) != ArchiveSave::kOk) {
    // Erasing the inserted item keeps the manager's list in step with the archive as last saved.
    EraseMonitorItem(manager_, *id);
    ShowMessage(Text(msg::FormatText(msg::kItemNotAdded, {manager_.archivePath})), MI_ERROR, MB_OK);
    return AddOutcome::kRefused;
  }
  // The new password goes straight to the item's first encryption.
  RunUnderProgress(true, *id, password);
  return AddOutcome::kAdded;
}

std::optional<QString> CEncryptorDlg::AskItemPassword(uint32_t id) {
  CPasswordDlg passwordDialog(false, this);
  if (passwordDialog.DoModal() != IDOK) return std::nullopt;
  const QString password = passwordDialog.password();
  if (!CheckItemPassword(manager_, id, password.toStdString())) {
    // A wrong password is told here. Callers see none, just as for a cancel.
    ShowMessage(QString::fromUtf8(msg::kIncorrectPassword), MI_ERROR, MB_OK);
    return std::nullopt;
  }
  return password;
}

void CEncryptorDlg::RunUnderProgress(bool encrypt, uint32_t id, const QString& password) {
  CFileProcessorDlg progress(manager_, encrypt, id, password, this);
  progress.DoModal();
  // The list is rebuilt after every run, whether it finished, failed or was aborted.
  RebuildList();
}

void CEncryptorDlg::RemoveItem(uint32_t id) {
  // The archive is saved only when the erase succeeded. The list is rebuilt either way.
  if (EraseMonitorItem(manager_, id) && SaveArchive(manager_) != ArchiveSave::kOk) {
    ShowMessage(Text(msg::FormatText(msg::kArchiveNotSaved, {manager_.archivePath})), MI_ERROR, MB_OK);
  }
  RebuildList();
}

void CEncryptorDlg::Remove() {
  const std::optional<uint32_t> id = RequireSelection();
  // The selection is checked first, so with no selection only the select-an-item tip appears.
  if (!id || !MayChangeList()) return;
  const std::optional<QString> password = AskItemPassword(*id);
  if (!password) return;
  if (HasEncryptedFiles(manager_, *id)) {
    // Yes decrypts first. No removes the item with its files still encrypted. Cancel or closing
    // the box keeps the item.
    const int answer = ShowMessage(QString::fromUtf8(msg::kDecryptQuestion), MI_ASK, MB_YESNOCANCEL);
    if (answer == IDYES) {
      RunUnderProgress(false, *id, *password);
      // A failed or aborted decryption leaves encrypted files that only this
      // item's password opens: the item stays.
      if (HasEncryptedFiles(manager_, *id)) {
        ShowMessage(QString::fromUtf8(msg::kItemKeptEncrypted), MI_WARNING, MB_OK);
        return;
      }
    } else if (answer != IDNO) {
      return;
    }
  }
  RemoveItem(*id);
}

void CEncryptorDlg::Encrypt() {
  // The empty password means no password is asked here.
  if (const std::optional<uint32_t> id = RequireSelection()) RunUnderProgress(true, *id, QString());
}

void CEncryptorDlg::Decrypt() {
  const std::optional<uint32_t> id = RequireSelection();
  if (!id) return;
  if (const std::optional<QString> password = AskItemPassword(*id)) RunUnderProgress(false, *id, *password);
}

}  // namespace nv
