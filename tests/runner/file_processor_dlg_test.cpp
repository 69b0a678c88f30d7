/*
 * Drives CFileProcessorDlg, the progress dialog for shred, backup, recovery, encrypt and decrypt
 * jobs, through a RunnerTest fixture holding the manager, a fault injector, a gate that can hold a
 * shred worker at its first write, and a skin. Most tests call OnTimer with kTimerId by hand, each
 * call counting as one 50 ms tick, so elapsed and remaining times come out exact; RunModal instead
 * lets the dialog's own timer run. StrictQuestions scripts the answers to message boxes and
 * records what was asked. Tests that loop clear the shred items and reset the gate so each case
 * starts a fresh job.
 */
#include "runner/file_processor_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "backup/backup_job.h"
#include "core/messages.h"
#include "crypt/monitor_list.h"
#include "shred/shred_job.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"
#include "skin/zy_button.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"
#include "tests/runner/runner_fixture.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using namespace progress_dialog;
using test::StrictQuestions;

// Only this id advances the dialog; any other id leaves elapsedMs alone, as checked at the end of
// ShowsTheFiguresOfARunningJob.
constexpr int kTick = CFileProcessorDlg::kTimerId;
// The text each failed path's row is followed by in the log window.
const QString kAbnormal = QString::fromUtf8(msg::kAbnormalResult);

class FileProcessorDlgTest : public test::RunnerTest {
 protected:
  static QString Text(const CFileProcessorDlg& dialog, int id) {
    return dialog.Item<CZyStringStatic>(id)->text();
  }
  static int Bar(const CFileProcessorDlg& dialog) { return dialog.Item<QProgressBar>(kProgressBar)->value(); }
  // True unless the widget was explicitly hidden, so it works before the dialog is shown on
  // screen.
  static bool Shown(const CFileProcessorDlg& dialog, int id) { return !dialog.GetDlgItem(id)->isHidden(); }
  static void Click(const CFileProcessorDlg& dialog, int id) { dialog.Item<QPushButton>(id)->click(); }
  static void Ticks(CFileProcessorDlg& dialog, int count) {
    for (int i = 0; i < count; ++i) dialog.OnTimer(kTick);
  }
  // Runs the dialog modally under its own timer; a run that does not end
  // within 30 s fails and is cut short.
  static int RunModal(CFileProcessorDlg& dialog) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&dialog] {
      ADD_FAILURE() << "the dialog did not close";
      // -2 ends the modal loop with a result no test expects, so the check on the return value
      // fails as well.
      dialog.done(-2);
    });
    guard.start(30000);
    return dialog.DoModal();
  }

  // A shred of one 200 KiB file in three passes whose worker waits at its
  // first write until the gate opens: a job that is really running.
  std::unique_ptr<CFileProcessorDlg> HeldShred() {
    const std::vector<uint32_t> ids = ShredItems({"held.bin"}, 200 * 1024);
    // The hold is armed before the dialog exists because Create starts the job.
    gate.HoldFirstWrite(faults);
    auto dialog = std::make_unique<CFileProcessorDlg>(manager, ids, SHRED_US_MILITARY);
    EXPECT_TRUE(dialog->Create());
    dialog->show();
    EXPECT_TRUE(gate.WaitUntilHeld());
    // The worker sits at the gate, so the job is still running and the figures can be set by hand.
    EXPECT_EQ(manager.shredJob.state, JOB_RUNNING);
    return dialog;
  }
  // Opens the gate and lets the dialog see the job's end.
  void FinishHeld(CFileProcessorDlg& dialog) {
    gate.Open();
    // Joining before the tick makes sure the tick finds the job ended; a finished job closes the
    // dialog with IDCANCEL.
    JoinWorker(manager.shredJob);
    dialog.OnTimer(kTick);
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_FALSE(dialog.isVisible());
  }
};

// With no items the job ends at once, so the first tick, at 50 ms, closes the dialog; elapsed text
// shows whole seconds and still reads 00:00:00.
TEST_F(FileProcessorDlgTest, AnEmptyShredClosesAtTheFirstTick) {
  StrictQuestions script;
  CFileProcessorDlg dialog(manager, std::vector<uint32_t>{}, SHRED_ZEROS);
  EXPECT_EQ(RunModal(dialog), IDCANCEL);
  EXPECT_EQ(dialog.elapsedMs(), 50u);
  EXPECT_EQ(Text(dialog, kElapsed), QStringLiteral("00:00:00"));
}

// Each kind has its title, caption and icon; the icon is drawn at the
// marker's corner with white transparent. The starts are refused (nothing
// to work on), so the dialogs stay as initialised.
TEST_F(FileProcessorDlgTest, EachKindShowsItsTitleCaptionAndIconAndStartsFromZero) {
  // Background and each icon have distinct colours, so a sampled pixel shows which image was drawn
  // there.
  const QColor background(10, 20, 30);
  skin.Put(skin_image::kProgressBackground, QSize(450, 244), background);
  const struct {
    int image;
    QColor colour;
  } icons[] = {{skin_image::kIconEncrypt, Qt::green}, {skin_image::kIconDecrypt, Qt::blue},
               {skin_image::kIconShred, Qt::red}};
  for (const auto& [image, colour] : icons) {
    QImage icon(32, 32, QImage::Format_RGB32);
    icon.fill(colour);
    // This white corner pixel must come out as background, proving white is drawn transparent.
    icon.setPixel(0, 0, qRgb(255, 255, 255));
    skin.Put(image, icon);
  }
  const std::vector<uint32_t> none;
  const QString noPath;
  struct Case {
    std::function<std::unique_ptr<CFileProcessorDlg>()> make;
    const char* title;
    const char* caption;
    QColor icon;
  };
  // The constructors pick the kind: (bool, item, string) encrypts when true and decrypts when
  // false, (ids, method) shreds, (ids, image path, string) backs up and (image path, target
  // folder, string) recovers.
  const Case cases[] = {
      {[&] { return std::make_unique<CFileProcessorDlg>(manager, true, 7u, QStringLiteral("secret-1")); },
       "Encrypting - Norvane", "Encrypting", Qt::green},
      {[&] { return std::make_unique<CFileProcessorDlg>(manager, false, 7u, QStringLiteral("secret-1")); },
       "Decrypting - Norvane", "Decrypting", Qt::blue},
      {[&] { return std::make_unique<CFileProcessorDlg>(manager, none, SHRED_GUTMANN); },
       "Shredding - Norvane", "Shredding", Qt::red},
      {[&] { return std::make_unique<CFileProcessorDlg>(manager, none, noPath, QStringLiteral("secret-1")); },
       "Doing backup - Norvane", "Doing backup", Qt::green},
      {[&] { return std::make_unique<CFileProcessorDlg>(manager, noPath, noPath, QStringLiteral("secret-1")); },
       "Doing recovery - Norvane", "Doing recovery", Qt::blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::unique_ptr<CFileProcessorDlg> dialog = c.make();
    ASSERT_TRUE(dialog->Create());
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(Text(*dialog, kCaption), QString::fromUtf8(c.caption));
    EXPECT_EQ(Text(*dialog, kPercent), QStringLiteral("0%"));
    EXPECT_EQ(Text(*dialog, kElapsed), QStringLiteral("00:00:00"));
    EXPECT_EQ(Text(*dialog, kRemaining), QStringLiteral("00:00:00"));
    EXPECT_EQ(Text(*dialog, kFileName), QString());
    EXPECT_EQ(Bar(*dialog), 0);
    EXPECT_TRUE(Shown(*dialog, kPauseButton));
    EXPECT_FALSE(Shown(*dialog, kResumeButton));
    // Pause and Resume share one place and swap visibility.
    EXPECT_EQ(dialog->GetDlgItem(kPauseButton)->geometry(), dialog->GetDlgItem(kResumeButton)->geometry());
    EXPECT_EQ(dialog->GetDlgItem(kPauseButton)->toolTip(), QStringLiteral("Pause current operation"));
    EXPECT_EQ(dialog->GetDlgItem(kResumeButton)->toolTip(), QStringLiteral("Resume current operation."));
    EXPECT_EQ(dialog->GetDlgItem(kAbortButton)->toolTip(), QStringLiteral("Abort current operation."));

    const QImage picture = dialog->grab().toImage();
    const QPoint corner = dialog->GetDlgItem(kIconMarker)->geometry().topLeft();
    EXPECT_EQ(picture.pixelColor(corner), background) << "white is transparent";
    // (5,5) lies inside the icon and (32,32) just past a 32-pixel one, so any scaling would show
    // there.
    EXPECT_EQ(picture.pixelColor(corner + QPoint(5, 5)), c.icon);
    EXPECT_EQ(picture.pixelColor(corner + QPoint(32, 32)), background) << "drawn at its own size";
  }
}

// The figures of a running job: the cap, 25 % after 10 s, the bar rule and
// the current file.
TEST_F(FileProcessorDlgTest, ShowsTheFiguresOfARunningJob) {
  std::unique_ptr<CFileProcessorDlg> dialog = HeldShred();
  ShredJob& job = manager.shredJob;

  job.totalPercent = 0.00001;  // 50 ms for so little: 500,000 s to go
  dialog->OnTimer(kTick);
  // 500,000 s exceeds the 359,999 s that 99:59:59 can show, so the remaining time is capped there;
  // the text keeps one decimal, so 0.00001 reads 0.0%.
  EXPECT_EQ(Text(*dialog, kRemaining), QStringLiteral("99:59:59"));
  EXPECT_EQ(Text(*dialog, kPercent), QStringLiteral("0.0%"));

  job.totalPercent = 25.0;
  // 199 more ticks make 200, or 10,000 ms; 25 % done in 10 s means 40 s in total and 30 s to go.
  Ticks(*dialog, 199);
  EXPECT_EQ(dialog->elapsedMs(), 10000u);
  EXPECT_EQ(Text(*dialog, kElapsed), QStringLiteral("00:00:10"));
  EXPECT_EQ(Text(*dialog, kRemaining), QStringLiteral("00:00:30"));
  EXPECT_EQ(Text(*dialog, kPercent), QStringLiteral("25.0%"));
  EXPECT_EQ(Bar(*dialog), 25);
  EXPECT_EQ(Text(*dialog, kFileName), QStringLiteral("held.bin"));
  EXPECT_EQ(Text(*dialog, kFilePath), QString::fromStdString(Path("held.bin")));

  const struct {
    double percent;
    int bar;
    const char* text;
  } bars[] = {{99.9, 99, "99.9%"}, {99.95, 100, "100.0%"}, {100.0, 100, "100.0%"}, {-1.0, 0, "-1.0%"}};
  for (const auto& [percent, bar, text] : bars) {
    job.totalPercent = percent;
    dialog->OnTimer(kTick);
    EXPECT_EQ(Bar(*dialog), bar) << percent;
    EXPECT_EQ(Text(*dialog, kPercent), QString::fromUtf8(text));
  }
  // The four ticks in the loop brought 10,000 ms to 10,200; this call must add nothing.
  dialog->OnTimer(CFileProcessorDlg::kTimerId + 1);
  EXPECT_EQ(dialog->elapsedMs(), 10200u) << "another timer is no tick";
  FinishHeld(*dialog);
}

TEST_F(FileProcessorDlgTest, TimeWhileThePausedJobWaitsIsNotCounted) {
  std::unique_ptr<CFileProcessorDlg> dialog = HeldShred();
  ShredJob& job = manager.shredJob;
  // 40 ticks make 2,000 ms, shown as 00:00:02.
  Ticks(*dialog, 40);
  ASSERT_EQ(Text(*dialog, kElapsed), QStringLiteral("00:00:02"));

  // Pause only sets the command; the held worker takes it up after the gate opens, so the state is
  // waited for below.
  Click(*dialog, kPauseButton);
  EXPECT_EQ(job.command, JOB_PAUSED);
  EXPECT_TRUE(Shown(*dialog, kResumeButton));
  EXPECT_FALSE(Shown(*dialog, kPauseButton));
  gate.Open();
  ASSERT_TRUE(test::WaitWhileState(job, JOB_RUNNING));
  ASSERT_EQ(job.state, JOB_PAUSED);
  const QString percent = Text(*dialog, kPercent);
  // Ticks that find the job paused add nothing to elapsedMs and refresh no figures.
  Ticks(*dialog, 200);  // 10 s paused
  EXPECT_EQ(dialog->elapsedMs(), 2000u);
  EXPECT_EQ(Text(*dialog, kElapsed), QStringLiteral("00:00:02"));
  EXPECT_EQ(Text(*dialog, kPercent), percent) << "nothing changes while paused";

  Click(*dialog, kResumeButton);
  EXPECT_EQ(job.command, JOB_RUNNING);
  EXPECT_TRUE(Shown(*dialog, kPauseButton));
  EXPECT_FALSE(Shown(*dialog, kResumeButton));
  JoinWorker(job);
  // Only this tick after the resume counts, adding 50 ms to make 2,050.
  dialog->OnTimer(kTick);
  EXPECT_EQ(dialog->elapsedMs(), 2050u);
  EXPECT_EQ(dialog->result(), IDCANCEL);
  EXPECT_FALSE(testing::Exists(Path("held.bin")));
}

// An earlier run of the same job, here one left paused, is stopped and waited
// for before the dialog starts its own.
TEST_F(FileProcessorDlgTest, StartsAfterStoppingAnEarlierRunOfTheSameJob) {
  // The earlier run is started directly, without a dialog, and left paused behind the gate.
  const std::vector<uint32_t> earlier = ShredItems({"earlier.bin"}, 200 * 1024);
  gate.HoldFirstWrite(faults);
  ShredJob& job = manager.shredJob;
  ASSERT_TRUE(StartShred(manager, earlier, SHRED_US_MILITARY, nullptr));
  ASSERT_TRUE(gate.WaitUntilHeld());
  job.command = JOB_PAUSED;
  gate.Open();
  ASSERT_TRUE(test::WaitWhileState(job, JOB_RUNNING));
  ASSERT_EQ(job.state, JOB_PAUSED);

  const std::vector<uint32_t> later = ShredItems({"later.bin"});
  CFileProcessorDlg dialog(manager, later, SHRED_ZEROS);
  ASSERT_TRUE(dialog.Create());
  // Create stops the earlier run and waits for it before starting its own, so the paused state is
  // gone as soon as Create returns.
  ASSERT_NE(job.state, JOB_PAUSED) << "the earlier run is over";
  JoinWorker(job);
  dialog.OnTimer(kTick);
  EXPECT_EQ(dialog.result(), IDCANCEL);
  EXPECT_TRUE(testing::Exists(Path("earlier.bin"))) << "the earlier run was stopped, not finished";
  EXPECT_FALSE(testing::Exists(Path("later.bin"))) << "the dialog's own run went through";
}

// Abort answered No lets a job the question paused go on, and leaves a job
// the user paused paused, also when the worker has not reached the pause yet.
TEST_F(FileProcessorDlgTest, AbortAnsweredNoResumesOnlyWhatTheQuestionPaused) {
  // kPauseAsked clicks Pause but keeps the gate shut, so the command is JOB_PAUSED while the
  // worker, still held, is running.
  enum class Before { kRunning, kPauseAsked, kPaused };
  for (const Before before : {Before::kRunning, Before::kPauseAsked, Before::kPaused}) {
    const bool userPaused = before != Before::kRunning;
    SCOPED_TRACE(before == Before::kRunning ? "running" : before == Before::kPaused ? "paused by the user"
                                                                                   : "pause not taken up yet");
    std::unique_ptr<CFileProcessorDlg> dialog = HeldShred();
    ShredJob& job = manager.shredJob;
    if (userPaused) Click(*dialog, kPauseButton);
    if (before == Before::kPaused) {
      gate.Open();
      ASSERT_TRUE(test::WaitWhileState(job, JOB_RUNNING));
    }
    {
      StrictQuestions script;
      script.Message(IDNO);
      // Answering No must restore the command the job had before the question, not simply resume
      // it.
      Click(*dialog, kAbortButton);
      ASSERT_EQ(script.asked().size(), 1u);
      EXPECT_EQ(script.asked()[0].text, QStringLiteral("Are you sure to abort current opertion?"));
      EXPECT_EQ(script.asked()[0].icon, MI_ASK);
      EXPECT_EQ(script.asked()[0].buttons, MB_YESNO);
    }
    EXPECT_EQ(job.command, userPaused ? JOB_PAUSED : JOB_RUNNING);
    EXPECT_EQ(Shown(*dialog, kResumeButton), userPaused) << "the buttons stay as they were";
    EXPECT_NE(job.state, JOB_STOPPED);
    // A job the user paused is resumed here so FinishHeld can run it to its end.
    if (userPaused) Click(*dialog, kResumeButton);
    FinishHeld(*dialog);
    EXPECT_FALSE(testing::Exists(Path("held.bin")));
    // Clears the items and the gate so the next case starts a fresh job.
    manager.ClearShredItems();
    gate.Reset();
  }
}

// Closing by the close button, Enter or Escape while the job runs asks the
// abort question; the dialog closes only at the tick that finds the job
// stopped.
TEST_F(FileProcessorDlgTest, ClosingWhileTheJobRunsAsksToAbortAndWaitsForTheStop) {
  const struct {
    const char* what;
    std::function<void(CFileProcessorDlg&)> close;
  } ways[] = {
      {"close button", [](CFileProcessorDlg& d) { d.closeButton()->click(); }},
      {"Escape", [](CFileProcessorDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"window system", [](CFileProcessorDlg& d) { d.close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    std::unique_ptr<CFileProcessorDlg> dialog = HeldShred();
    ShredJob& job = manager.shredJob;
    {
      StrictQuestions script;
      // The first close is answered No, the second Yes.
      script.Message(IDNO).Message(IDYES);
      way.close(*dialog);
      EXPECT_EQ(job.command, JOB_RUNNING) << "No: the job goes on";
      EXPECT_TRUE(dialog->isVisible());
      way.close(*dialog);
      EXPECT_EQ(job.command, JOB_STOPPED) << "Yes: the job is asked to stop";
      EXPECT_TRUE(dialog->isVisible()) << "still open until the job has stopped";
    }
    gate.Open();
    JoinWorker(job);
    dialog->OnTimer(kTick);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), IDCANCEL);
    // The stop came while the worker was held at its first write, so the file is left in place.
    EXPECT_TRUE(testing::Exists(Path("held.bin"))) << "the abort left the rest of the item";
    std::filesystem::remove(Path("held.bin"));
    manager.ClearShredItems();
    gate.Reset();
  }
}

// Failures queued between two ticks reach the log window in queue order at
// the next tick, which shows the window, with the reason as the path row's
// tooltip; a hidden log window is shown again with its old rows, a closed one
// comes back with the new failures only.
TEST_F(FileProcessorDlgTest, FailuresGoToTheLogWindowInQueueOrder) {
  auto runFailingShred = [&](const std::vector<std::string>& names) {
    const std::vector<uint32_t> ids = ShredItems(names);
    // Every file fails to open with access denied, so the job queues one failure per name.
    for (const std::string& name : names) faults.FailOpen(Path(name), FsError::kAccessDenied);
    CFileProcessorDlg dialog(manager, ids, SHRED_ZEROS);
    EXPECT_TRUE(dialog.Create());
    dialog.show();
    JoinWorker(manager.shredJob);  // both failures are queued before the next tick
    dialog.OnTimer(kTick);
    EXPECT_EQ(dialog.result(), IDCANCEL);
    faults.Reset();
    manager.ClearShredItems();
  };
  auto rows = [](CLogDlg* log) {
    QStringList texts;
    auto* list = log->Item<CZyListCtrl>(log_window::kList);
    // Each failure takes two rows: its path, then kAbnormal.
    for (int row = 0; row < list->GetItemCount(); ++row) texts << list->GetItemText(row, 0);
    return texts;
  };
  const QString z = QString::fromStdString(Path("z-first.txt"));
  const QString a = QString::fromStdString(Path("a-second.txt"));

  runFailingShred({"z-first.txt", "a-second.txt"});
  CLogDlg* log = GetLogWindow(manager);
  EXPECT_TRUE(log->isVisible());
  EXPECT_EQ(rows(log), (QStringList{z, kAbnormal, a, kAbnormal}));
  EXPECT_EQ(log->Item<CZyStringStatic>(log_window::kTotal)->text(), QStringLiteral("2"));
  // The path row's tooltip carries the reason text for the failure.
  EXPECT_EQ(log->Item<CZyListCtrl>(log_window::kList)->item(0, 0)->toolTip(),
            QString::fromUtf8(FsErrorText(FsError::kAccessDenied)));

  log->closeButton()->click();  // hides
  ASSERT_FALSE(log->isVisible());
  const QString b = QString::fromStdString(Path("b-third.txt"));
  runFailingShred({"b-third.txt"});
  EXPECT_EQ(GetLogWindow(manager), log);
  EXPECT_TRUE(log->isVisible());
  EXPECT_EQ(rows(log), (QStringList{z, kAbnormal, a, kAbnormal, b, kAbnormal}));

  log->Item<QPushButton>(log_window::kCloseButton)->click();  // destroys
  // Runs the pending deletes so the destroyed window is gone and GetLogWindow must make a new one.
  test::RunDeferredDeletes();
  runFailingShred({"b-third.txt"});
  EXPECT_EQ(rows(GetLogWindow(manager)), (QStringList{b, kAbnormal}));
}

// A dialog destroyed while its job runs leaves the job a live queue to write
// its failures into (AddressSanitizer watches the writes).
TEST_F(FileProcessorDlgTest, ADialogDestroyedUnderARunningJobLeavesItsQueueAlive) {
  const std::vector<uint32_t> ids = ShredItems({"first.bin", "second.bin"}, 100 * 1024);
  // second.bin fails to open, so the job still has a failure to queue after the dialog is gone.
  faults.FailOpen(Path("second.bin"), FsError::kAccessDenied);
  gate.HoldFirstWrite(faults);
  auto dialog = std::make_unique<CFileProcessorDlg>(manager, ids, SHRED_ZEROS);
  ASSERT_TRUE(dialog->Create());
  ASSERT_TRUE(gate.WaitUntilHeld());
  // Held weakly so the test can watch the queue's lifetime without keeping it alive.
  std::weak_ptr<ErrorQueue> queue = dialog->errors();

  // The dialog goes while the worker is held at its first write on first.bin.
  dialog.reset();
  EXPECT_FALSE(queue.expired()) << "the running job holds the queue";
  gate.Open();
  JoinWorker(manager.shredJob);
  EXPECT_TRUE(queue.expired()) << "the job let go of it at its end";
  EXPECT_FALSE(testing::Exists(Path("first.bin")));
}

// Each kind starts its own job with the constructor's arguments and closes
// itself, under its own timer, when the job is done.
TEST_F(FileProcessorDlgTest, EachKindRunsItsJobToTheEndUnderItsOwnTimer) {
  StrictQuestions script;  // a successful run asks nothing
  const std::string content(150 * 1024, 'q');

  const std::vector<uint32_t> shredIds = ShredItems({"shred.bin"});
  CFileProcessorDlg shred(manager, shredIds, SHRED_ZEROS);
  EXPECT_EQ(RunModal(shred), IDCANCEL);
  EXPECT_FALSE(testing::Exists(Path("shred.bin")));

  testing::WriteBytes(Path("docs/data.txt"), content);
  std::vector<uint32_t> backupIds;
  std::vector<std::string> overlapping, refused;
  // The overlapping and refused lists are filled by AddBackupItems and not checked here.
  manager.AddBackupItems({Path("docs/data.txt")}, &backupIds, &overlapping, &refused);
  const QString image = QString::fromStdString(Path("image.dfi"));
  CFileProcessorDlg backup(manager, backupIds, image, QStringLiteral("secret-1"));
  EXPECT_EQ(RunModal(backup), IDCANCEL);
  EXPECT_TRUE(testing::Exists(Path("image.dfi")));

  std::filesystem::create_directory(Path("restored"));
  CFileProcessorDlg recovery(manager, image, QString::fromStdString(Path("restored")), QStringLiteral("secret-1"));
  EXPECT_EQ(RunModal(recovery), IDCANCEL);
  EXPECT_EQ(testing::ReadBytes(Path("restored/data.txt")), content);

  testing::WriteBytes(Path("secret.txt"), content);
  const std::optional<uint32_t> item = AddMonitorItem(manager, Path("secret.txt"), "secret-1");
  ASSERT_TRUE(item);
  // Encryption is given an empty string; decryption below is given secret-1, the string
  // AddMonitorItem got.
  CFileProcessorDlg encrypt(manager, true, *item, QString());
  EXPECT_EQ(RunModal(encrypt), IDCANCEL);
  EXPECT_FALSE(testing::Exists(Path("secret.txt")));
  // The plain file is gone and a .dfc file stands in its place.
  EXPECT_TRUE(testing::Exists(Path("secret.txt.dfc")));

  CFileProcessorDlg decrypt(manager, false, *item, QStringLiteral("secret-1"));
  EXPECT_EQ(RunModal(decrypt), IDCANCEL);
  EXPECT_EQ(testing::ReadBytes(Path("secret.txt")), content);
  EXPECT_FALSE(testing::Exists(Path("secret.txt.dfc")));
  // No log window among the top-level widgets is taken as no failure reported during any of the
  // five runs.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<CLogDlg*>(window), nullptr) << "no failure on the way";
  }
}

}  // namespace
}  // namespace nv
