// What the function pages share: the sort state and paths that outlive a
// page, the order of rows, file icons by kind, the description's look, and
// paths dropped onto a list.
#pragma once

#include <QFont>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace nv {

class CZyListCtrl;
class CZyStringStatic;

// The sort column and direction of one page's list.
struct ListSortState {
  int column = 0;
  bool ascending = true;
};

// The values that live as long as the process, not as long as a page: the
// page the main window shows, each list's sort state, the Backup page's
// last image and destination, and whether the storage notice was shown.
struct PageStates {
  // The main window's page (0 Backup, 1 Encryptor, 2 Shredder, 3 Locker); a
  // reopened main window shows the page it was closed on.
  int currentPage = 0;
  ListSortState backup;
  ListSortState encryptor;
  ListSortState shredder;
  QString lastImagePath;
  QString lastDestinationFolder;
  // The Shredder page says once per run that the storage may keep copies.
  bool shredStorageNoticeShown = false;
};

// The process's page states.
PageStates& ProcessPageStates();
// What start-up does: the Backup page, every list by its first column,
// ascending; no paths.
void ResetPageStates();

// A list-sort request: the column is stored and the page's own direction
// inverted, whatever direction the list asked for.
void ApplySortRequest(ListSortState& state, int column);

// Orders rows by their keys, comparing UTF-16 code units (ordinal,
// case-sensitive: every capital before every small letter). Rows with equal
// keys keep the order they were given in (their ids); descending walks the
// result from the end, so they then come in reverse order.
template <typename Row>
std::vector<Row> OrderRows(std::vector<std::pair<QString, Row>> keyed, bool ascending) {
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return QString::compare(a.first, b.first) < 0; });
  std::vector<Row> rows;
  rows.reserve(keyed.size());
  for (auto& entry : keyed) rows.push_back(std::move(entry.second));
  if (!ascending) std::reverse(rows.begin(), rows.end());
  return rows;
}

// The icon of an item by its kind only, from the desktop's icon theme: a
// folder, or the type a file's name gives. Never looks at the disk.
QIcon ItemIcon(const QString& path, bool isFolder);

// Tahoma where installed, else the desktop's sans font, at the pixel size.
QFont TahomaFont(int pixelSize);

// The pages' description text: Tahoma 12 pixels in dark grey (0x333333).
void StyleDescription(CZyStringStatic* description);

// Makes the list take files and folders dropped onto it from a file manager:
// their local paths go to onDrop, in the order they were dropped. Drops that
// carry no local path are refused. The returned object lives as long as the
// list.
QObject* AcceptDroppedPaths(CZyListCtrl* list, std::function<void(const QStringList&)> onDrop);

// The paths of a list of strings, as the engine takes them.
std::vector<std::string> ToPaths(const QStringList& paths);

}  // namespace nv
