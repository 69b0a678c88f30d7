// The program's start-up and its life in the tray, on a data folder in a
// scratch folder: one instance, the main window opened and reopened, Exit,
// the end without a tray, termination requests, and the archive saved at
// every end.
#include "app/main_wnd.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/device_watcher.h"
#include "app/product_app.h"
#include "core/core_manager.h"
#include "core/messages.h"
#include "crypt/archive.h"
#include "crypt/crypto_job.h"
#include "crypt/monitor_list.h"
#include "platform/instance.h"
#include "skin/message_box.h"
#include "skin/zy_button.h"
#include "tests/app/product_fixture.h"
#include "tests/platform/file_bytes.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using test::ProductTest;

// Runs a CProductApp on the scratch data folder. Every test reaches the tray and the main window
// through shell(), and an end of the program only increments quits, so the process survives and
// the archive on disk can be inspected afterwards.
class MainWndTest : public ProductTest {
 protected:
  // Starts the program with or without a tray; false for a second instance.
  bool Start(bool tray = true) {
    ShellSetup setup;
    // The tray answer is captured by value, so it stays fixed for the whole life of the app
    // started here.
    setup.trayAvailable = [tray] { return tray; };
    // Help links are reported as opened without anything being launched.
    setup.opener = [](const QUrl&) { return true; };
    setup.locker = locker;
    setup.devices = [] { return std::make_unique<DeviceWatcher>(std::make_unique<test::NoNotices>()); };
    setup.quit = [this] { ++quits; };
    const bool started = app.InitInstance(std::move(setup));
    // Checks follow only after Settle, so anything the start-up posted to the event loop has had
    // its chance to run.
    test::Settle();
    return started;
  }
  // This dereferences without a check, so it is valid only after Start returned true. A second
  // instance leaves mainWnd null.
  CMainWnd& shell() { return *app.mainWnd(); }
  CProductDlg* window() { return shell().mainWindow(); }

  // The closed window goes through deferred deletion. Running those deletes lets window() return
  // null afterwards, as the tests expect.
  void CloseMainWindow() {
    ASSERT_NE(window(), nullptr);
    window()->closeButton()->click();
    test::Settle();
    test::RunDeferredDeletes();
  }
  // Actions are matched by their visible text. Every match is triggered, and a text that matches
  // nothing triggers nothing without failing.
  void TrayCommand(const QString& text) {
    for (QAction* action : shell().trayMenu()->actions())
      if (action->text() == text) action->trigger();
    test::Settle();
  }
  // Gives the index of the first visible page, or -1 when none is visible.
  int CurrentPage() {
    const auto& pages = window()->pages();
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i]->isVisible()) return static_cast<int>(i);
    return -1;
  }

  std::string DataFolder() const { return folders.localAppData + "/" + kAppFolderName; }
  std::string ArchivePath() const { return DataFolder() + "/" + kArchiveFileName; }
  // The monitored paths the archive on disk holds.
  std::vector<std::string> ArchivedPaths() {
    // A separate manager reads the folders, so the result reflects what was saved to disk and not
    // the running manager's memory.
    CCoreManager reader(Env::Default(), folders);
    reader.Init();
    EXPECT_EQ(LoadArchive(reader), ArchiveLoad::kComplete);
    std::vector<std::string> paths;
    ReadAccess<ItemMap<MonitorFileInfo>> items(reader.monitorItems);
    for (const auto& [id, info] : *items) paths.push_back(info->path);
    return paths;
  }
  // A monitored item put on the list without saving it.
  std::string MonitorUnsaved(const std::string& name) {
    // The item is only added to the running manager's list. The archive holds it only if one of
    // the program's ends saves it.
    const std::string path = dir.path() + "/" + name;
    testing::WriteBytes(path, "plain text");
    EXPECT_TRUE(InsertMonitorItem(shell().manager(), path, "password1").has_value());
    return path;
  }

  // Members are destroyed in reverse order, so app goes first while the quits counter its quit
  // callback increments and the script are still alive.
  test::StrictQuestions script;
  int quits = 0;
  CProductApp app{&faults, folders};
};

TEST_F(MainWndTest, StartUpOpensTheBackupPageAndClosingLeavesTheProgramInTheTray) {
  ASSERT_TRUE(Start());
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(CurrentPage(), kBackupPage);
  EXPECT_TRUE(window()->navigationButtons()[kBackupPage]->keepSelected());
  ASSERT_NE(shell().trayIcon(), nullptr);
  EXPECT_EQ(shell().trayIcon()->toolTip(), "Norvane");
  QStringList commands;
  for (QAction* action : shell().trayMenu()->actions()) commands << action->text();
  EXPECT_EQ(commands, (QStringList{"Console", "Exit"}));

  CloseMainWindow();
  EXPECT_EQ(window(), nullptr);
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(shell().trayIcon()->isVisible());
}

TEST_F(MainWndTest, ClickDoubleClickAndConsoleReopenTheMainWindowOnThePageItWasClosedOn) {
  ASSERT_TRUE(Start());
  const std::function<void()> reopen[] = {
      [this] { emit shell().trayIcon()->activated(QSystemTrayIcon::Trigger); },
      [this] { emit shell().trayIcon()->activated(QSystemTrayIcon::DoubleClick); },
      [this] { TrayCommand("Console"); },
  };
  // Paired by index: Trigger with Shredder, DoubleClick with Locker, Console with Encryptor. None
  // of these is the Backup start page, so each check proves the remembered page and not the
  // default one.
  const int closedOn[] = {kShredderPage, kLockerPage, kEncryptorPage};
  for (int i = 0; i < 3; ++i) {
    window()->ShowPage(closedOn[i]);
    CloseMainWindow();
    reopen[i]();
    test::Settle();
    ASSERT_NE(window(), nullptr) << i;
    EXPECT_TRUE(window()->isVisible()) << i;
    EXPECT_EQ(CurrentPage(), closedOn[i]) << i;
    // While it is open the same gestures only raise it.
    CProductDlg* open = window();
    reopen[i]();
    test::Settle();
    EXPECT_EQ(window(), open) << i;
  }
}

TEST_F(MainWndTest, ExitOnlyRaisesAnOpenMainWindowAndWithItClosedSavesAndEnds) {
  ASSERT_TRUE(Start());
  // The item is unsaved at this point, so finding it in the archive later proves that Exit saved
  // before ending.
  const std::string item = MonitorUnsaved("notes.txt");
  TrayCommand("Exit");
  EXPECT_EQ(quits, 0);
  EXPECT_NE(window(), nullptr);

  CloseMainWindow();
  TrayCommand("Exit");
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(ArchivedPaths(), std::vector<std::string>{item});
}

TEST_F(MainWndTest, WithoutATrayClosingTheMainWindowSavesAndEnds) {
  ASSERT_TRUE(Start(false));
  EXPECT_EQ(shell().trayIcon(), nullptr);
  const std::string item = MonitorUnsaved("notes.txt");
  CloseMainWindow();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(ArchivedPaths(), std::vector<std::string>{item});
}

TEST_F(MainWndTest, ASecondInstanceEndsAtOnceWithoutAWindow) {
  std::filesystem::create_directories(DataFolder());
  // The marker is held for the whole test, as a running first instance would hold it.
  const auto first = InstanceMarker::Acquire(DataFolder() + "/" + kInstanceMarkerName);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(Start());
  EXPECT_EQ(app.mainWnd(), nullptr);
  for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_FALSE(widget->isVisible());
  // No archive file appears, so the refused instance saved nothing.
  EXPECT_FALSE(std::filesystem::exists(ArchivePath()));
}

TEST_F(MainWndTest, TheMarkerIsHeldWhileTheProgramRunsAndFreedWhenItEnds) {
  const std::string marker = DataFolder() + "/" + kInstanceMarkerName;
  {
    // The inner block ends this program's life, and its destruction must free the marker.
    CProductApp running(&faults, folders);
    ASSERT_TRUE(running.InitInstance({.trayAvailable = [] { return false; },
                                      .locker = locker,
                                      .devices = [] { return std::make_unique<DeviceWatcher>(
                                                          std::make_unique<test::NoNotices>()); },
                                      .quit = [] {}}));
    EXPECT_TRUE(InstanceMarker::IsHeld(marker));
    // The fixture's app is a second instance against running, so its start is refused.
    EXPECT_FALSE(Start());
  }
  EXPECT_FALSE(InstanceMarker::IsHeld(marker));
}

TEST_F(MainWndTest, ADamagedArchiveIsReportedAtStartUpAndNeverSavedOver) {
  std::filesystem::create_directories(DataFolder());
  // Five records announced, none there.
  const std::string damaged("\x05\x00\x00\x00", 4);
  testing::WriteBytes(ArchivePath(), damaged);
  // The one expected warning gets OK as its answer.
  script.Message(IDOK);
  ASSERT_TRUE(Start());
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].icon, MI_WARNING);
  CloseMainWindow();
  TrayCommand("Exit");
  EXPECT_EQ(quits, 1);
  // The bytes are unchanged: the save at exit left the damaged archive alone.
  EXPECT_EQ(testing::ReadBytes(ArchivePath()), damaged);
}

TEST_F(MainWndTest, SigtermDuringEncryptionAbortsTheJobWaitsSavesAndEnds) {
  ASSERT_TRUE(Start());
  CCoreManager& manager = shell().manager();
  manager.cryptoJob.pauseSleepMs = 5;
  const std::string folder = dir.path() + "/work";
  std::vector<std::string> files;
  // Twenty files of 3000 bytes each, filled with the letters 'a' to 't', give the job more work
  // than it can finish before the signal arrives.
  for (int i = 0; i < 20; ++i) {
    files.push_back(folder + "/file" + std::to_string(i) + ".txt");
    testing::WriteBytes(files.back(), std::string(3000, static_cast<char>('a' + i)));
  }
  const std::optional<uint32_t> id = InsertMonitorItem(manager, folder, "password1");
  ASSERT_TRUE(id.has_value());
  // Slow writes keep the job running when the request arrives.
  std::atomic<bool> writing{false};
  // Each write sleeps 20 ms and sets the flag, so the spin below knows the job has really begun
  // writing.
  faults.SetHook([&writing](FaultEnv::Op op, const std::string&) {
    if (op != FaultEnv::Op::kWrite) return;
    writing = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  ASSERT_TRUE(StartCryptoJob(manager, *id, true, "password1", std::make_shared<ErrorQueue>()));
  // The job is waited on until it leaves JOB_STOPPED, meaning it has started.
  ASSERT_TRUE(test::WaitWhileState(manager.cryptoJob, JOB_STOPPED));
  while (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The signal goes to this process. The program has to turn it into its normal end through quit
  // rather than let it kill the test.
  ASSERT_EQ(::raise(SIGTERM), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (quits == 0 && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
  faults.SetHook(nullptr);

  EXPECT_EQ(quits, 1);
  EXPECT_EQ(manager.cryptoJob.state, JOB_STOPPED);
  int encrypted = 0;
  for (const std::string& file : files) {
    const bool plain = std::filesystem::exists(file);
    const bool cipher = std::filesystem::exists(file + ".dfc");
    // Each file must exist in exactly one form, plain or encrypted, so the abort leaves neither
    // duplicates nor losses.
    EXPECT_NE(plain, cipher) << file;
    encrypted += cipher;
  }
  // Fewer than all 20 files encrypted shows that the job was cut short and not run to completion.
  EXPECT_LT(encrypted, 20);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
  EXPECT_EQ(ArchivedPaths(), std::vector<std::string>{folder});
}

}  // namespace
}  // namespace nv
