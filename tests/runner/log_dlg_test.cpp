/*
 * Tests the process's log window through the shared runner fixture: each test fills the window
 * with three failure entries, drives it only through its buttons, keys and the questions scripted
 * by StrictQuestions, and checks the rows, the total, the bytes a save writes and the files left
 * in the scratch folder. A question the script does not expect fails the test, so the count of
 * recorded questions shows how far a save got. A window closed for good is deleted only once
 * RunDeferredDeletes runs, and the fixture's TearDown destroys whatever log window remains.
 */
#include "runner/log_dlg.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidgetItem>
#include <QTest>
#include <filesystem>

#include "core/messages.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"
#include "skin/zy_button.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"
#include "tests/runner/runner_fixture.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using test::RunDeferredDeletes;
using test::StrictQuestions;

// The text shown on the second row of every entry; the save test expects it written out as the
// line "Abnormal operation result".
const QString kAbnormal = QString::fromUtf8(msg::kAbnormalResult);

// The helpers read the window only through its child controls looked up by id, so every check goes
// through what the window shows.
class LogDlgTest : public test::RunnerTest {
 protected:
  static CZyListCtrl* List(const CLogDlg& log) { return log.Item<CZyListCtrl>(log_window::kList); }
  static QString Total(const CLogDlg& log) { return log.Item<CZyStringStatic>(log_window::kTotal)->text(); }
  // Reads column 0 only; each entry fills two rows, its path and then the result text, so three
  // entries give six strings.
  static QStringList Rows(const CLogDlg& log) {
    QStringList rows;
    for (int row = 0; row < List(log)->GetItemCount(); ++row) rows << List(log)->GetItemText(row, 0);
    return rows;
  }
  // QPushButton::click emits clicked as a user's press would, so the window's own handlers run.
  static void Click(const CLogDlg& log, int id) { log.Item<QPushButton>(id)->click(); }

  // A log window holding the failures of three files.
  CLogDlg* LogOfThree() {
    // GetLogWindow creates the window on first use and returns that same window afterwards, as the
    // first test checks by comparing pointers.
    CLogDlg* log = GetLogWindow(manager);
    log->AddEntry(QStringLiteral("/home/alice/report.pdf"), kAbnormal, QStringLiteral("permission denied"));
    log->AddEntry(QStringLiteral("/media/usb/nötes ✓.txt"), kAbnormal, QStringLiteral("disk full"));
    // The third entry is given no detail, so its path row gets an empty tooltip.
    log->AddEntry(QStringLiteral("/home/alice/.cache/blob"), kAbnormal);
    return log;
  }
  // Lists only the direct entries of folder, in no set order; a test that compares more than one
  // name sorts them first.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }
};

TEST_F(LogDlgTest, ThreeFailuresGiveSixRowsWithTheErrorIconOnPathRowsAndTotalThree) {
  // Gives the small error icon a 16-pixel red image so the path rows have a non-null icon, while
  // rows without one still read as null.
  skin.Put(skin_image::kIconErrorSmall, QSize(16, 16), Qt::red);
  CLogDlg* log = LogOfThree();

  EXPECT_FALSE(log->isVisible()) << "created hidden";
  EXPECT_EQ(GetLogWindow(manager), log);
  EXPECT_EQ(Rows(*log), (QStringList{QStringLiteral("/home/alice/report.pdf"), kAbnormal,
                                     QStringLiteral("/media/usb/nötes ✓.txt"), kAbnormal,
                                     QStringLiteral("/home/alice/.cache/blob"), kAbnormal}));
  EXPECT_EQ(Total(*log), QStringLiteral("3"));
  CZyListCtrl* list = List(*log);
  // Even rows hold paths and carry the icon; odd rows hold the result text and have none.
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(list->item(row, 0)->icon().isNull(), row % 2 == 1) << "row " << row;
  }
  EXPECT_EQ(list->item(0, 0)->toolTip(), QStringLiteral("permission denied"));
  EXPECT_EQ(list->item(2, 0)->toolTip(), QStringLiteral("disk full"));
  // An entry added without detail still has an item, with an empty tooltip.
  EXPECT_EQ(list->item(4, 0)->toolTip(), QString());
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("Operation Information"));
}

TEST_F(LogDlgTest, SaveDoesNothingAfterClearOrWhenTheSaveDialogIsCancelled) {
  CLogDlg* log = LogOfThree();
  {
    StrictQuestions script;
    script.Cancel(QuestionKind::kSaveFile);
    Click(*log, log_window::kSaveButton);
    // Cancelling the file dialog ends the save: the dialog is the one question asked, and the rows
    // stay as they were.
    EXPECT_EQ(script.asked().size(), 1u) << "no message after a cancelled save";
  }
  EXPECT_EQ(Rows(*log).size(), 6);

  // Clear empties the list and resets the total to 0.
  Click(*log, log_window::kClearButton);
  EXPECT_EQ(Rows(*log).size(), 0);
  EXPECT_EQ(Total(*log), QStringLiteral("0"));
  StrictQuestions script;  // any question would fail the test
  Click(*log, log_window::kSaveButton);
  // Only the fixture's appdata folder is present, so saving an empty list neither asked anything
  // nor wrote a file.
  EXPECT_TRUE(Names(dir.path()) == std::vector<std::string>{"appdata"});
}

TEST_F(LogDlgTest, SavesEveryRowAsAUtf8LineEndingInCrLfAddingTxtToANameWithoutExtension) {
  CLogDlg* log = LogOfThree();
  StrictQuestions script;
  // The chosen name has no extension, so the window adds .txt; the script then confirms the result
  // message with IDOK.
  script.SaveFile(QString::fromStdString(Path("failures"))).Message(IDOK);
  Click(*log, log_window::kSaveButton);

  ASSERT_EQ(script.asked().size(), 2u);
  const Question& save = script.asked()[0];
  EXPECT_EQ(save.kind, QuestionKind::kSaveFile);
  // The proposed name ends in a date as four, two and two digits and a time as three two-digit
  // groups, joined by dashes and an underscore.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Norvane_log_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$"))
                  .match(save.proposedName)
                  .hasMatch())
      << save.proposedName.toStdString();
  EXPECT_EQ(save.filter, QStringLiteral("Text (*.txt)|*.txt|"));
  EXPECT_EQ(save.defaultExtension, QStringLiteral("txt"));
  EXPECT_EQ(script.asked()[1].text, QStringLiteral("Save OK."));
  EXPECT_EQ(script.asked()[1].icon, MI_OK);
  EXPECT_EQ(script.asked()[1].buttons, MB_OK);

  // Each row becomes one line ending in CR LF, and the path is written as UTF-8, so ö and ✓ appear
  // as their two- and three-byte sequences.
  EXPECT_EQ(testing::ReadBytes(Path("failures.txt")),
            "/home/alice/report.pdf\r\nAbnormal operation result\r\n"
            "/media/usb/n\xC3\xB6tes \xE2\x9C\x93.txt\r\nAbnormal operation result\r\n"
            "/home/alice/.cache/blob\r\nAbnormal operation result\r\n");
  std::vector<std::string> names = Names(dir.path());
  std::sort(names.begin(), names.end());
  // Finding only these two names shows that the save left no other file next to the one it wrote.
  EXPECT_EQ(names, (std::vector<std::string>{"appdata", "failures.txt"})) << "no temporary file is left";
}

// Every failure after the file name is chosen: the name keeps what it held
// (nothing, or the older file) and no temporary file is left beside it.
TEST_F(LogDlgTest, AFailedSaveSaysSaveFailedAndLeavesTheChosenNameAsItWas) {
  struct Case {
    const char* what;
    std::function<void(FaultEnv&, const std::string& folder)> fault;
  };
  // One fault per case, armed on that round's folder, covering each step from creating the file to
  // moving it onto the chosen name.
  const Case cases[] = {
      {"the file cannot be created", [](FaultEnv& f, const std::string& folder) { f.FailOpen(folder, FsError::kAccessDenied); }},
      {"the disk fills up", [](FaultEnv& f, const std::string& folder) { f.FailWritesAfter(folder, 20); }},
      {"the flush fails", [](FaultEnv& f, const std::string& folder) { f.FailSync(folder); }},
      {"the move onto the name fails", [](FaultEnv& f, const std::string& folder) { f.FailRename(folder); }},
  };
  CLogDlg* log = LogOfThree();
  int round = 0;
  for (const Case& c : cases) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", over an older log" : ", new name"));
      // Each of the eight rounds gets its own folder, out0 to out7, so Names sees only that
      // round's files.
      const std::string folder = Path("out" + std::to_string(round++));
      std::filesystem::create_directory(folder);
      const std::string chosen = folder + "/log.txt";
      // With existing set, the chosen name already holds an older log that a failed save must
      // leave byte for byte.
      if (existing) testing::WriteBytes(chosen, "older log");
      c.fault(faults, folder);
      StrictQuestions script;
      script.SaveFile(QString::fromStdString(chosen)).Message(IDOK);
      Click(*log, log_window::kSaveButton);
      // Faults are cleared right after the save so the checks below read the folder without them.
      faults.Reset();

      ASSERT_EQ(script.asked().size(), 2u);
      EXPECT_EQ(script.asked()[1].text, QStringLiteral("Save failed."));
      EXPECT_EQ(script.asked()[1].icon, MI_ERROR);
      // A new name must still not exist, and an existing one must still be the only entry; in both
      // cases no temporary file stays.
      EXPECT_EQ(Names(folder), existing ? std::vector<std::string>{"log.txt"} : std::vector<std::string>{});
      if (existing) {
        EXPECT_EQ(testing::ReadBytes(chosen), "older log");
      }
    }
  }
  EXPECT_EQ(Rows(*log).size(), 6) << "the list is unchanged";
}

// The Close button and Escape end the window for good; the caption close
// button only hides it, rows and all.
TEST_F(LogDlgTest, CloseAndEscapeDestroyTheWindowWhileTheCaptionCloseButtonHidesIt) {
  // Each round uses a new window; DestroyLogWindow at the end of a round removes the empty window
  // the checks created.
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Close button");
    CLogDlg* log = LogOfThree();
    log->show();
    // The caption close button only hides: GetLogWindow still returns the same window, with its
    // six rows.
    log->closeButton()->click();
    EXPECT_FALSE(log->isVisible());
    EXPECT_EQ(GetLogWindow(manager), log);
    EXPECT_EQ(Rows(*log).size(), 6);

    log->show();
    // The QPointer becomes null when the window is deleted, so it can be tested after the deferred
    // delete without touching freed memory.
    QPointer<CLogDlg> closed(log);
    if (escape) {
      QTest::keyClick(log, Qt::Key_Escape);
    } else {
      Click(*log, log_window::kCloseButton);
    }
    // The window deletes itself through a deferred delete, which happens only when posted
    // DeferredDelete events are sent.
    RunDeferredDeletes();
    EXPECT_TRUE(closed.isNull()) << "the window deleted itself";
    // With the old window gone, GetLogWindow builds a new, empty one.
    CLogDlg* fresh = GetLogWindow(manager);
    EXPECT_EQ(Rows(*fresh).size(), 0);
    EXPECT_EQ(Total(*fresh), QStringLiteral("0"));
    DestroyLogWindow();
  }
}

}  // namespace
}  // namespace nv
