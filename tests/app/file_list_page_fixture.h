// What the tests of the Shredder and Backup pages share: a manager on a
// scratch folder (over the fault-injecting Env) with a protected folder of
// its own, a page built on it, and the user's gestures: button clicks, header
// clicks, drops, row selection.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/file_list_page.h"
#include "app/page_support.h"
#include "skin/zy_list.h"
#include "tests/runner/runner_fixture.h"

namespace nv::test {

class FileListPageTest : public RunnerTest {
 protected:
  FileListPageTest() {
    ResetPageStates();
    std::filesystem::create_directories(Path("system"));
    folders.systemFolders = {Path("system")};
  }
  ~FileListPageTest() override { ResetPageStates(); }

  // A page built on the manager, as the main window creates it.
  template <typename Page>
  std::unique_ptr<Page> Open() {
    auto page = std::make_unique<Page>(manager);
    EXPECT_TRUE(page->Create());
    page->show();
    Settle();
    return page;
  }

  // Writes a file of a few bytes; returns its path.
  std::string File(const std::string& relative, const std::string& content = "some bytes") {
    testing::WriteBytes(Path(relative), content);
    return Path(relative);
  }
  QString QPath(const std::string& relative) const { return QString::fromStdString(Path(relative)); }

  static void Click(const CFileListPage& page, int id) { page.Item<QPushButton>(id)->click(); }

  // Clicks the header of the column as the user does.
  static void ClickHeader(const CFileListPage& page, int column) {
    QHeaderView* header = page.List()->horizontalHeader();
    const QPoint point(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, point);
  }

  // Drops the local paths onto the list, as a file manager does.
  static void Drop(const CFileListPage& page, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWidget* target = page.List()->viewport();
    const QPoint point(5, 5);
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    ASSERT_TRUE(drop.isAccepted());
  }

  // The texts of a column, row by row.
  static QStringList Column(const CFileListPage& page, int column) {
    QStringList texts;
    CZyListCtrl* list = page.List();
    for (int row = 0; row < list->GetItemCount(); ++row) texts << list->GetItemText(row, column);
    return texts;
  }
  static QStringList Names(const CFileListPage& page) { return Column(page, 0); }

  // Selects exactly the rows whose path is one of paths.
  static void SelectPaths(const CFileListPage& page, const std::vector<std::string>& paths) {
    CZyListCtrl* list = page.List();
    list->clearSelection();
    for (int row = 0; row < list->GetItemCount(); ++row) {
      for (const std::string& path : paths) {
        if (list->GetItemText(row, 1) == QString::fromStdString(path)) list->SetSelected(row, true);
      }
    }
  }

  // Fails the test and ends the modal window of a run that hangs, instead of
  // waiting for the test's time-out.
  class ModalGuard {
   public:
    ModalGuard() {
      timer_.setSingleShot(true);
      QObject::connect(&timer_, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
          ADD_FAILURE() << "a modal window did not close";
          dialog->done(-2);
        }
      });
      timer_.start(30000);
    }

   private:
    QTimer timer_;
  };
};

}  // namespace nv::test
