/*
 * Tests CZyListCtrl. When a header is clicked, the list emits sortRequested before it records the
 * new sort state, so the page's rebuilt order stands. A page may override the displayed direction
 * with ShowSortOrder. The Select All / Select Invert context menu is enabled according to
 * selection. Checking a selected row spreads to every selected row, and clicking a check box keeps
 * the selection. ListTest builds a 300x200 list with check boxes, adds rows with item data, and
 * reads the results back through the list's own getters.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <vector>

#include "skin/zy_list.h"
#include "test_skin.h"

namespace nv {
namespace {

// A page that keeps its own order: every sort request rebuilds the rows by
// name in the requested direction, as the pages do.
class SortingPage : public QWidget {
 public:
  // Keeps both what the signal asked for and what the list reported while the handler ran. This
  // shows whether the list had already updated its own sort state.
  struct Request {
    int column;
    bool ascending;
    int listColumnThen;  // what the list had recorded when the page was told
    bool listAscendingThen;
  };

  SortingPage() {
    list = new CZyListCtrl(this);
    list->setGeometry(0, 0, 300, 200);
    list->InsertColumn(0, "Name", 100);
    list->InsertColumn(1, "Path", 180);
    Rebuild(true);
    // The list is queried inside the handler, so listColumnThen shows the state from before this
    // request.
    connect(list, &CZyListCtrl::sortRequested, this, [this](int column, bool ascending) {
      requests.push_back({column, ascending, list->sortColumn(), list->sortAscending()});
      Rebuild(ascending);
    });
  }

  // Sorts by name whatever column was asked, then empties and refills the list. Descending gives
  // gamma, beta, alpha.
  void Rebuild(bool ascending) {
    std::vector<QString> names = {"beta", "alpha", "gamma"};
    std::sort(names.begin(), names.end());
    if (!ascending) std::reverse(names.begin(), names.end());
    list->DeleteAllItems();
    for (const QString& name : names) list->InsertItem(list->GetItemCount(), name);
  }

  CZyListCtrl* list;
  std::vector<Request> requests;
};

// Clicks 10 pixels into the section at half the header's height. The header's viewport is the
// widget that receives the mouse events.
void ClickHeader(CZyListCtrl* list, int column) {
  QHeaderView* header = list->horizontalHeader();
  const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

TEST(ListSort, PageIsAskedFirstAndItsOrderStands) {
  SortingPage page;
  page.show();
  test::Settle();

  // The first click on column 1 asks for ascending. A second click on the same column flips to
  // descending, and moving to column 0 starts ascending again.
  ClickHeader(page.list, 1);
  ClickHeader(page.list, 1);
  ClickHeader(page.list, 0);
  ASSERT_EQ(page.requests.size(), 3u);
  const struct {
    int column;
    bool ascending;
    int columnThen;
    bool ascendingThen;
  } expected[] = {{1, true, -1, true}, {1, false, 1, true}, {0, true, 1, false}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(page.requests[i].column, expected[i].column) << i;
    EXPECT_EQ(page.requests[i].ascending, expected[i].ascending) << i;
    EXPECT_EQ(page.requests[i].listColumnThen, expected[i].columnThen) << i;
    EXPECT_EQ(page.requests[i].listAscendingThen, expected[i].ascendingThen) << i;
  }
  EXPECT_EQ(page.list->sortColumn(), 0);
  EXPECT_TRUE(page.list->sortAscending());
  EXPECT_EQ(page.list->horizontalHeader()->sortIndicatorSection(), 0);

  // A fourth click flips column 0 to descending. Rebuild(false) puts gamma in row 0 and alpha in
  // row 2, and the list leaves that order alone.
  ClickHeader(page.list, 0);
  EXPECT_EQ(page.list->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(page.list->GetItemText(0, 0), "gamma");
  EXPECT_EQ(page.list->GetItemText(2, 0), "alpha");
}

// A page that keeps a direction of its own shows it, not the list's.
TEST(ListSort, TheOrderAPageShowsWhileAnsweringStands) {
  CZyListCtrl list;
  list.InsertColumn(0, "Name", 100);
  bool pageAscending = true;
  // The handler ignores the direction asked for and flips its own flag. That flag, passed to
  // ShowSortOrder, is what the list must show.
  QObject::connect(&list, &CZyListCtrl::sortRequested, [&](int column, bool) {
    pageAscending = !pageAscending;
    list.ShowSortOrder(column, pageAscending);
  });
  // pageAscending goes from true to false, so the list and its header show descending although
  // ascending was asked.
  list.Sort(0, true, false);  // the list asks ascending; the page goes descending
  EXPECT_FALSE(list.sortAscending());
  EXPECT_EQ(list.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  // The flag flips back to true, so ascending is shown again.
  list.Sort(0, true, false);
  EXPECT_TRUE(list.sortAscending());
  EXPECT_EQ(list.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
}

class ListTest : public testing::Test {
 protected:
  void SetUp() override {
    list_.resize(300, 200);
    list_.InsertColumn(0, "Name", 150);
    list_.SetExtendedStyle(CZyListCtrl::kCheckBoxes | CZyListCtrl::kGridLines |
                           CZyListCtrl::kFullRowSelect);
  }

  // Row i gets item data 100 + i, so row 2 holds 102.
  void AddRows(int count) {
    for (int i = 0; i < count; ++i) {
      const int row = list_.InsertItem(i, QStringLiteral("row %1").arg(i));
      list_.SetItemData(row, 100 + i);
    }
  }

  // Builds the menu without showing it. It checks for exactly two actions, with Select All always
  // enabled, and returns whether Select Invert is enabled.
  static bool InvertAvailable(CZyListCtrl& list) {
    const std::unique_ptr<QMenu> menu = list.CreateContextMenu();
    const QList<QAction*> actions = menu->actions();
    EXPECT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Select All");
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), "Select Invert");
    return actions[1]->isEnabled();
  }

  // Returns the indices of checked rows in ascending order.
  std::vector<int> Checked() {
    std::vector<int> rows;
    for (int row = 0; row < list_.GetItemCount(); ++row) {
      if (list_.GetCheck(row)) rows.push_back(row);
    }
    return rows;
  }

  CZyListCtrl list_;
};

TEST_F(ListTest, SelectInvertIsGreyedUntilARowIsSelected) {
  // An empty list greys Select Invert, and Select All on it adds nothing.
  EXPECT_FALSE(InvertAvailable(list_));
  list_.SelectAll();
  EXPECT_EQ(list_.GetItemCount(), 0);

  AddRows(4);
  EXPECT_FALSE(InvertAvailable(list_));
  // A checked row alone leaves Select Invert greyed. Selecting row 1 enables it, so it follows
  // selection, not checks.
  list_.SetCheck(3, true);
  list_.SetSelected(1, true);
  EXPECT_TRUE(InvertAvailable(list_));

  // With only row 1 selected, inverting selects rows 0, 2 and 3.
  list_.SelectInvert();
  EXPECT_EQ(list_.SelectedRows(), (std::vector<int>{0, 2, 3}));
  list_.SelectAll();
  EXPECT_EQ(list_.SelectedRows(), (std::vector<int>{0, 1, 2, 3}));
  // Selecting every row leaves the checks alone: only row 3, checked earlier, is still checked.
  EXPECT_EQ(Checked(), std::vector<int>{3});
  EXPECT_EQ(list_.GetItemData(2), 102u);
}

TEST_F(ListTest, RightClickShowsTheMenuOnlyWhenEnabled) {
  AddRows(2);
  list_.show();
  test::Settle();
  // A 50 ms single-shot timer fires while the menu's own loop runs. It records each action's text,
  // marking disabled ones, and closes the popup. If no popup opened, the list stays empty.
  const auto rightClick = [this] {
    QStringList seen;
    QTimer look;
    look.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, [&seen] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        for (QAction* action : popup->actions()) {
          seen << action->text() + (action->isEnabled() ? "" : " (greyed)");
        }
        popup->close();
      }
    });
    look.start(50);
    // Sent straight to the viewport with sendEvent, so this runs synchronously, like a right-click
    // at (20, 20).
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), list_.mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(list_.viewport(), &event);
    test::Settle();
    return seen;
  };
  // The menu is off by default, so right-clicking opens nothing.
  EXPECT_TRUE(rightClick().isEmpty());
  list_.SetContextMenuEnabled(true);
  // Rows exist but none is selected, so Select Invert comes up greyed.
  EXPECT_EQ(rightClick(), (QStringList{"Select All", "Select Invert (greyed)"}));
}

TEST_F(ListTest, CheckingASelectedRowChecksEverySelectedRow) {
  AddRows(5);
  for (int row : {0, 2, 3}) list_.SetSelected(row, true);

  // Checking row 2, which is selected, also checks rows 0 and 3. Unchecking selected row 0 then
  // clears all three.
  list_.SetCheck(2, true);
  EXPECT_EQ(Checked(), (std::vector<int>{0, 2, 3}));
  list_.SetCheck(0, false);
  EXPECT_TRUE(Checked().empty());

  // Checking a row that is not selected changes that row alone.
  list_.SetCheck(4, true);
  EXPECT_EQ(Checked(), std::vector<int>{4});
}

TEST_F(ListTest, ClickingACheckBoxKeepsTheSelection) {
  AddRows(3);
  list_.show();
  test::Settle();
  const QRect row = list_.visualRect(list_.model()->index(1, 0));
  QRect box;
  // The check box's x position depends on the style, so the first 30 pixels of row 1 are tried one
  // at a time until a click checks row 1.
  for (int x = row.left(); x < row.left() + 30 && box.isNull(); ++x) {
    // Rows 0 and 1 are selected before every try; a click that misses the
    // check box selects row 1 alone, one that hits it must keep both.
    list_.clearSelection();
    list_.SetSelected(0, true);
    list_.SetSelected(1, true);
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, QPoint(x, row.center().y()));
    // The one-pixel rectangle only marks that the box was hit, which ends the loop.
    if (list_.GetCheck(1)) box = QRect(QPoint(x, row.center().y()), QSize(1, 1));
  }
  ASSERT_FALSE(box.isNull()) << "no check box found";
  // Rows 0 and 1 are both checked because a selected row was checked, and the click kept both
  // selected.
  EXPECT_EQ(Checked(), (std::vector<int>{0, 1}));
  EXPECT_EQ(list_.SelectedRows(), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace nv
