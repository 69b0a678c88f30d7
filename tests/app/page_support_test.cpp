// What the pages share: the order of their rows, the sort requests, icons by
// kind and paths dropped onto a list.
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/page_support.h"
#include "skin/zy_list.h"

namespace nv {
namespace {

TEST(PageSupportTest, RowsAreOrderedByUtf16UnitsWithEqualKeysInIdOrder) {
  // (key, id) as the pages build them, in id order.
  const std::vector<std::pair<QString, int>> keyed = {
      {"b", 0}, {"a", 1}, {"B", 2}, {"a", 3}, {QString::fromUtf8("\xC3\xA9"), 4}, {"Z", 5}, {"C:\\a\\z", 6},
      {"C:\\b", 7}};
  EXPECT_EQ(OrderRows(keyed, true), (std::vector<int>{2, 6, 7, 5, 1, 3, 0, 4}))
      << "capitals before small letters, 'C:\\a\\z' before 'C:\\b', equal keys by id";
  EXPECT_EQ(OrderRows(keyed, false), (std::vector<int>{4, 0, 3, 1, 5, 7, 6, 2}));
}

TEST(PageSupportTest, ASortRequestStoresTheColumnAndInvertsThePagesOwnDirection) {
  ListSortState state;
  ApplySortRequest(state, 0);  // the first click on Name: descending
  EXPECT_EQ(state.column, 0);
  EXPECT_FALSE(state.ascending);
  ApplySortRequest(state, 0);
  EXPECT_TRUE(state.ascending);
  ApplySortRequest(state, 1);  // another column: the opposite of the last
  EXPECT_EQ(state.column, 1);
  EXPECT_FALSE(state.ascending);

  ProcessPageStates().backup = state;
  ProcessPageStates().lastImagePath = "/x.dfi";
  ResetPageStates();
  EXPECT_EQ(ProcessPageStates().backup.column, 0);
  EXPECT_TRUE(ProcessPageStates().backup.ascending);
  EXPECT_TRUE(ProcessPageStates().lastImagePath.isEmpty());
}

TEST(PageSupportTest, IconsComeByKindForPathsThatDoNotExist) {
  EXPECT_FALSE(ItemIcon("/nowhere/folder", true).isNull());
  EXPECT_FALSE(ItemIcon("/nowhere/report.pdf", false).isNull());
  EXPECT_FALSE(ItemIcon("/nowhere/no-extension", false).isNull());
}

TEST(PageSupportTest, DroppedLocalPathsReachThePageAndOthersAreRefused) {
  CZyListCtrl list;
  QStringList received;
  QObject* filter = AcceptDroppedPaths(&list, [&](const QStringList& paths) { received = paths; });
  EXPECT_TRUE(list.viewport()->acceptDrops());
  // The application delivers drops only while the window system drags, so
  // the events go to the list's filter directly.
  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    filter->eventFilter(list.viewport(), &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    filter->eventFilter(list.viewport(), &event);
    EXPECT_EQ(enter.isAccepted(), event.isAccepted());
    return event.isAccepted();
  };
  EXPECT_TRUE(drop({QUrl::fromLocalFile("/home/ann/a b.txt"), QUrl::fromLocalFile("/home/ann/dir/")}));
  EXPECT_EQ(received, (QStringList{"/home/ann/a b.txt", "/home/ann/dir"}));
  received.clear();
  EXPECT_FALSE(drop({QUrl("https://example.org/x")}));
  EXPECT_FALSE(drop({QUrl::fromLocalFile("/a"), QUrl("https://example.org/x")}));
  EXPECT_TRUE(received.isEmpty());
}

}  // namespace
}  // namespace nv
