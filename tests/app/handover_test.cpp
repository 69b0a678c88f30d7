// Paths handed to the running program over its socket, as the file managers'
// menus hand them through norvane-cli: the program on a data folder in a
// scratch folder, the engine's client on the real socket, and the paths
// looked for on the page's list.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <future>

#include "app/device_watcher.h"
#include "app/encryptor_dlg.h"
#include "app/file_list_page.h"
#include "app/main_wnd.h"
#include "app/product_app.h"
#include "core/byte_order.h"
#include "core/core_manager.h"
#include "core/handover.h"
#include "core/messages.h"
#include "skin/message_box.h"
#include "skin/zy_button.h"
#include "skin/zy_list.h"
#include "tests/app/product_fixture.h"
#include "tests/platform/file_bytes.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

class HandoverTest : public test::ProductTest {
 protected:
  HandoverTest() {
    // A system folder inside the scratch folder stands for the protected ones.
    folders.systemFolders = {dir.path() + "/system"};
    testing::WriteBytes(dir.path() + "/system/passwd", "x");
  }

  void Start() {
    ShellSetup setup;
    setup.trayAvailable = [] { return true; };
    setup.opener = [](const QUrl&) { return true; };
    setup.locker = locker;
    setup.devices = [] { return std::make_unique<DeviceWatcher>(std::make_unique<test::NoNotices>()); };
    setup.quit = [] {};
    ASSERT_TRUE(app.InitInstance(std::move(setup)));
    test::Settle();
  }
  CMainWnd& shell() { return *app.mainWnd(); }
  CProductDlg* window() { return shell().mainWindow(); }
  std::string SocketPath() const {
    return HandoverSocketPlace(folders.runtimeFolder, folders.localAppData + "/" + kAppFolderName).socketPath;
  }

  // Sends bytes as norvane-cli does, on another thread, while this one runs
  // the program's event loop; then lets the program handle what it took.
  HandoverResult Send(const std::string& bytes) {
    auto answer = std::async(std::launch::async, [this, bytes] { return SendHandover(SocketPath(), bytes, 10000); });
    while (answer.wait_for(0ms) != std::future_status::ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    test::Settle();
    return answer.get();
  }
  HandoverResult Hand(HandoverPage page, const std::vector<std::string>& paths) {
    std::string bytes;
    EXPECT_EQ(EncodeHandover({page, paths}, &bytes), HandoverEncode::kOk);
    return Send(bytes);
  }
  std::string File(const std::string& name) {
    const std::string path = dir.path() + "/" + name;
    testing::WriteBytes(path, "contents of " + name);
    return path;
  }

  int CurrentPage() {
    const auto& pages = window()->pages();
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i]->isVisible()) return static_cast<int>(i);
    return -1;
  }
  CZyListCtrl* ListOf(int page) {
    if (page == kEncryptorPage) return window()->pages()[page]->Item<CZyListCtrl>(encryptor_page::kList);
    return qobject_cast<CFileListPage*>(window()->pages()[page])->List();
  }
  // The Path column of the page's list, top to bottom.
  std::vector<std::string> PathsOn(int page) {
    std::vector<std::string> paths;
    CZyListCtrl* list = ListOf(page);
    for (int row = 0; row < list->GetItemCount(); ++row) paths.push_back(list->GetItemText(row, 1).toStdString());
    return paths;
  }

  test::StrictQuestions script;
  CProductApp app{&faults, folders};
};

TEST_F(HandoverTest, PathsReachTheShredderAndBackupListsOnTheirPageAsTheAddButtonsAddThem) {
  Start();
  const std::string a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
  window()->closeButton()->click();
  test::Settle();
  test::RunDeferredDeletes();
  ASSERT_EQ(window(), nullptr);

  // The closed main window opens on the page; a protected path draws the
  // page's one warning, a missing one is left out without a word.
  script.Message(IDOK);
  EXPECT_EQ(Hand(HandoverPage::kShredder, {b, dir.path() + "/system/passwd", a, dir.path() + "/gone"}),
            HandoverResult::kAcknowledged);
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].text, QString::fromUtf8(msg::kProtectedItems));
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(CurrentPage(), kShredderPage);
  EXPECT_EQ(PathsOn(kShredderPage), (std::vector<std::string>{a, b}));

  // The open window switches page; the Shredder page keeps its list.
  CProductDlg* open = window();
  EXPECT_EQ(Hand(HandoverPage::kBackup, {c}), HandoverResult::kAcknowledged);
  EXPECT_EQ(window(), open);
  EXPECT_EQ(CurrentPage(), kBackupPage);
  EXPECT_EQ(PathsOn(kBackupPage), std::vector<std::string>{c});
  EXPECT_EQ(PathsOn(kShredderPage), (std::vector<std::string>{a, b}));
}

TEST_F(HandoverTest, PathsForTheEncryptorAreAskedAPasswordAndEncryptedAsADropIs) {
  Start();
  const std::string letter = File("letter.txt");
  script.Password(QStringLiteral("secret-1"));
  EXPECT_EQ(Hand(HandoverPage::kEncryptor, {letter}), HandoverResult::kAcknowledged);
  EXPECT_EQ(CurrentPage(), kEncryptorPage);
  EXPECT_EQ(PathsOn(kEncryptorPage), std::vector<std::string>{letter});
  EXPECT_TRUE(std::filesystem::exists(letter + ".dfc"));
  EXPECT_FALSE(std::filesystem::exists(letter));
}

TEST_F(HandoverTest, AMalformedMessageIsDroppedUnansweredAndTheNextOneIsTaken) {
  Start();
  const std::string a = File("a.txt");
  std::string good;
  ASSERT_EQ(EncodeHandover({HandoverPage::kShredder, {a}}, &good), HandoverEncode::kOk);
  std::string badMagic = good;
  badMagic[0] ^= 1;
  std::string lockerPage = good;
  PutU32(reinterpret_cast<uint8_t*>(lockerPage.data()) + 4, 4);
  std::string relative = good;
  relative[16] = 'x';  // the path's leading '/'
  for (const std::string& bytes : {badMagic, lockerPage, relative, good + "trailing"}) {
    EXPECT_EQ(Send(bytes), HandoverResult::kRefused);
    EXPECT_EQ(CurrentPage(), kBackupPage);
    EXPECT_TRUE(PathsOn(kShredderPage).empty());
  }
  EXPECT_EQ(Send(good), HandoverResult::kAcknowledged);
  EXPECT_EQ(PathsOn(kShredderPage), std::vector<std::string>{a});
}

TEST_F(HandoverTest, AMessageThatArrivesWhileAModalWindowIsOpenIsHandledAfterIt) {
  Start();
  const std::string a = File("a.txt");
  QDialog modal(window());
  QTimer::singleShot(0, &modal, [&] {
    // Acknowledged at once, handled only once the modal window has gone.
    EXPECT_EQ(Hand(HandoverPage::kShredder, {a}), HandoverResult::kAcknowledged);
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(CurrentPage(), kBackupPage);
    EXPECT_TRUE(PathsOn(kShredderPage).empty());
    modal.reject();
  });
  modal.exec();
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (PathsOn(kShredderPage).empty() && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(CurrentPage(), kShredderPage);
  EXPECT_EQ(PathsOn(kShredderPage), std::vector<std::string>{a});
}

}  // namespace
}  // namespace nv
