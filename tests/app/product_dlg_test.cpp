// The main window on a manager in a scratch folder: its layout from the skin
// images, the navigation between the four pages, Help and About, device
// notices and what goes with the window when it closes.
#include "app/product_dlg.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>

#include "app/about_dlg.h"
#include "app/device_watcher.h"
#include "app/locker_dlg.h"
#include "core/core_manager.h"
#include "runner/log_dlg.h"
#include "skin/resources.h"
#include "skin/zy_button.h"
#include "skin/zy_static.h"
#include "tests/app/product_fixture.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using test::ProductTest;

// The manager is initialised in the constructor, before any window is built on it. noQuestions
// scripts nothing, so no test here expects a question to be asked.
class ProductDlgTest : public ProductTest {
 protected:
  ProductDlgTest() { manager.Init(); }

  // The main window, built and shown, with Help recorded instead of opened.
  std::unique_ptr<CProductDlg> Open(DeviceWatcher* devices = nullptr) {
    // The Help opener only records the URL it is given and reports success.
    auto window = std::make_unique<CProductDlg>(manager, devices, locker, [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    EXPECT_TRUE(window->Create());
    window->show();
    test::Settle();
    return window;
  }

  // The indexes of the visible pages and of the buttons kept selected.
  static std::vector<int> VisiblePages(const CProductDlg& window) {
    std::vector<int> shown;
    for (size_t i = 0; i < window.pages().size(); ++i)
      if (window.pages()[i]->isVisible()) shown.push_back(static_cast<int>(i));
    return shown;
  }
  static std::vector<int> SelectedButtons(const CProductDlg& window) {
    std::vector<int> selected;
    for (size_t i = 0; i < window.navigationButtons().size(); ++i)
      if (window.navigationButtons()[i]->keepSelected()) selected.push_back(static_cast<int>(i));
    return selected;
  }

  test::StrictQuestions noQuestions;
  CCoreManager manager{&faults, folders};
  std::vector<QUrl> opened;
};

TEST_F(ProductDlgTest, CaptionRowPageAreaAndNavigationArePlacedFromTheSkinImages) {
  const auto window = Open();
  EXPECT_EQ(window->windowTitle(), "Console - Norvane");
  EXPECT_EQ(window->size(), test::kMainBackgroundSize);

  const QRect minimise = window->minimizeButton()->geometry();
  // Half the minimise button's width is the gap used between the caption-row buttons.
  const int half = minimise.width() / 2;
  const QRect separator = window->GetDlgItem(main_window::kSeparatorMarker)->geometry();
  const QRect about = window->GetDlgItem(main_window::kAboutButton)->geometry();
  const QRect help = window->GetDlgItem(main_window::kHelpButton)->geometry();
  // For example, a minimise button at left 500 and width 20 gives a gap of 10. With a 2-pixel
  // separator, the separator starts at 500 − (2 + 10) = 488.
  const int s = minimise.left() - (test::kSeparatorSize.width() + half);
  EXPECT_EQ(separator.topLeft(), QPoint(s, minimise.top()));
  // About sits one more half gap to the left of the separator and keeps its image size.
  EXPECT_EQ(about, QRect(QPoint(s - test::kAboutSize.width() - half, minimise.top()), test::kAboutSize));
  EXPECT_EQ(help.size(), test::kHelpSize);
  // Help abuts About directly, with no gap between them.
  EXPECT_EQ(help.right() + 1, about.left());
  EXPECT_EQ(help.top(), minimise.top());
  EXPECT_LT(about.right(), separator.left());

  const QRect area = window->GetDlgItem(main_window::kPageArea)->geometry();
  EXPECT_EQ(area.size(), test::kPageSize);
  ASSERT_EQ(window->pages().size(), 4u);
  EXPECT_NE(qobject_cast<CLockerDlg*>(window->pages()[kLockerPage]), nullptr);
  for (CFunctionDlg* page : window->pages()) {
    EXPECT_EQ(page->geometry(), area);
    EXPECT_EQ(page->parentWidget(), window.get());
  }

  // Stacked by the Backup button's template size from a quarter of the
  // height, then sized to their images.
  const QSize step = DialogUnitsToPixels(7, 143, 119, 33).size();
  // Button i sits at a quarter of the height plus i steps, and one step's width left of the page
  // area.
  const int q = test::kMainBackgroundSize.height() / 4;
  ASSERT_EQ(window->navigationButtons().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(window->navigationButtons()[i]->geometry(),
              QRect(QPoint(area.left() - step.width(), q + i * step.height()), test::kNavigationSize))
        << i;
  }
  auto* version = window->Item<CZyStringStatic>(main_window::kVersion);
  EXPECT_EQ(version->text(), "Ver. 1.0.1");
  EXPECT_EQ(version->palette().color(QPalette::WindowText), QColor(128, 128, 128));
}

TEST_F(ProductDlgTest, NavigationShowsOnePageKeepsItsButtonSelectedAndRemembersIt) {
  const auto window = Open();
  EXPECT_EQ(VisiblePages(*window), std::vector<int>{kBackupPage});
  EXPECT_EQ(SelectedButtons(*window), std::vector<int>{kBackupPage});

  const struct {
    int button;
    int page;
  } steps[] = {{main_window::kShredderButton, kShredderPage},
               {main_window::kLockerButton, kLockerPage},
               {main_window::kEncryptorButton, kEncryptorPage},
               {main_window::kBackupButton, kBackupPage}};
  // Each click shows only its page, keeps only its button selected, and records the page in the
  // process-wide state.
  for (const auto& [button, page] : steps) {
    window->Item<QPushButton>(button)->click();
    EXPECT_EQ(VisiblePages(*window), std::vector<int>{page}) << button;
    EXPECT_EQ(SelectedButtons(*window), std::vector<int>{page}) << button;
    EXPECT_EQ(ProcessPageStates().currentPage, page) << button;
  }

  // A new window opens on the page the last one showed.
  window->Item<QPushButton>(main_window::kLockerButton)->click();
  // The new window reads that process-wide state, so it opens on Locker.
  const auto reopened = Open();
  EXPECT_EQ(VisiblePages(*reopened), std::vector<int>{kLockerPage});
  EXPECT_EQ(SelectedButtons(*reopened), std::vector<int>{kLockerPage});
}

TEST_F(ProductDlgTest, HelpOpensTheGuideAndAboutRunsTheAboutBox) {
  const auto window = Open();
  window->Item<QPushButton>(main_window::kHelpButton)->click();
  EXPECT_EQ(opened, std::vector<QUrl>{GuidePageUrl()});

  bool aboutShown = false;
  // The next modal dialog is caught before it is shown, which lets the test check its type without
  // running it.
  OnNextModal([&](QDialog* dialog) { aboutShown = qobject_cast<CAboutDlg*>(dialog) != nullptr; });
  window->Item<QPushButton>(main_window::kAboutButton)->click();
  EXPECT_TRUE(aboutShown);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(ProductDlgTest, ADeviceNoticeRefreshesTheLockerPageWhileAnotherPageIsShown) {
  DeviceWatcher watcher(std::make_unique<test::NoNotices>());
  const auto window = Open(&watcher);
  auto* lockerPage = qobject_cast<CLockerDlg*>(window->pages()[kLockerPage]);
  ASSERT_NE(lockerPage, nullptr);
  EXPECT_TRUE(lockerPage->volumeRoots().empty());
  window->Item<QPushButton>(main_window::kShredderButton)->click();

  // Shredder is shown when the notice arrives, so the Locker page must refresh its volumes while
  // hidden.
  PlugStick();
  emit watcher.devicesChanged();
  EXPECT_EQ(lockerPage->volumeRoots(), std::vector<std::string>{locker.source.devRoot + "/sdb1"});
  EXPECT_EQ(VisiblePages(*window), std::vector<int>{kShredderPage});
}

TEST_F(ProductDlgTest, ClosingTakesThePagesAndTheLogWindowWithIt) {
  const auto window = Open();
  // QPointers turn null when their objects are deleted, which lets the test see the pages and the
  // log window go after the deferred deletes run.
  std::vector<QPointer<CFunctionDlg>> pages(window->pages().begin(), window->pages().end());
  QPointer<CLogDlg> log = GetLogWindow(manager);
  log->show();

  window->closeButton()->click();
  // Closing the main window through its close button ends it with IDOK.
  EXPECT_EQ(window->result(), IDOK);
  window->DestroyWindow();
  test::RunDeferredDeletes();
  EXPECT_TRUE(window->pages().empty());
  for (const auto& page : pages) EXPECT_TRUE(page.isNull());
  EXPECT_TRUE(log.isNull());
  // The next failure gets a fresh log window.
  EXPECT_NE(GetLogWindow(manager), nullptr);
}

}  // namespace
}  // namespace nv
