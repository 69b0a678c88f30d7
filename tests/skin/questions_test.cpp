/*
 * Tests the question hook. Message boxes, password dialogs and file and folder choosers ask their
 * question through it. While a QuestionScript or test::StrictQuestions exists, answers come from
 * the script in order, nothing is built or shown, and every Question is recorded. The strict
 * script reports a mismatched or missing answer, and any unused answers, as test failures. The
 * newest script shadows older ones until it is destroyed. ChooseSaveFile adds the default
 * extension, and without a script it runs Qt's own file dialog.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "skin/file_dialogs.h"
#include "skin/message_box.h"
#include "skin/questions.h"
#include "strict_questions.h"
#include "test_skin.h"

namespace nv {
namespace {

// Asks for a password the way the program's password dialog does: through
// the dialog base's question hook.
class PasswordQuestionDialog : public CZyDialogEx {
 public:
  // The confirm flag travels in the Question, so the script's record tells a confirming password
  // dialog from a single one.
  explicit PasswordQuestionDialog(bool confirm)
      : CZyDialogEx(kPasswordTemplate), confirm_(confirm) {}

  QString password;

 protected:
  // Returning a Question makes the base class answer from the script instead of building the
  // dialog. The test later checks that no child widgets were made.
  std::optional<Question> ScriptedQuestion() const override {
    Question question;
    question.kind = QuestionKind::kPassword;
    question.confirm = confirm_;
    return question;
  }
  // Called only for an accepted answer, so a cancelled one leaves password empty.
  void OnScriptedAnswer(const Answer& answer) override { password = answer.text; }

 private:
  bool confirm_;
};

// Filters use the pipe-separated form; the real dialog receives them as Qt name filters.
const QString kImageFilter = QStringLiteral("Norvane Image Files (*.dfi)|*.dfi|");
const QString kTextFilter = QStringLiteral("Text (*.txt)|*.txt|");

TEST(QuestionScript, AnswersEveryKindInOrderAndRecordsWhatWasAsked) {
  test::TestSkin skin;
  test::StrictQuestions script;
  // Eight answers, queued in the order the calls below ask. A Cancel answers the next question of
  // the kind it names.
  script.Message(IDYES)
      .Password(QStringLiteral("correct horse"))
      .OpenFiles({QStringLiteral("/home/a/one.txt"), QStringLiteral("/home/a/two.txt")})
      .OpenFile(QStringLiteral("/media/backup/old.dfi"))
      .SaveFile(QStringLiteral("/home/a/new.dfi"))
      .Folder(QStringLiteral("/home/a/Restored"))
      .Cancel(QuestionKind::kPassword)
      .Cancel(QuestionKind::kOpenFiles);

  EXPECT_EQ(ShowMessage(QStringLiteral("Backup selected items?"), MI_ASK, MB_YESNO), IDYES);
  PasswordQuestionDialog confirmed(true);
  EXPECT_EQ(confirmed.DoModal(), IDOK);
  EXPECT_EQ(confirmed.password, "correct horse");
  // Chosen files are appended after what the list already holds.
  QStringList files{QStringLiteral("/listed/before")};
  EXPECT_TRUE(ChooseFiles(&files));
  EXPECT_EQ(files, (QStringList{"/listed/before", "/home/a/one.txt", "/home/a/two.txt"}));
  QString image;
  EXPECT_TRUE(ChooseOpenFile(kImageFilter, &image));
  EXPECT_EQ(image, "/media/backup/old.dfi");
  QString saved;
  EXPECT_TRUE(ChooseSaveFile(QStringLiteral("Untitled Norvane Image"), kImageFilter,
                             QStringLiteral("dfi"), &saved));
  EXPECT_EQ(saved, "/home/a/new.dfi");
  QString folder;
  EXPECT_TRUE(ChooseFolder(&folder));
  EXPECT_EQ(folder, "/home/a/Restored");
  // Cancelled questions leave what the caller holds as it was.
  PasswordQuestionDialog single(false);
  EXPECT_EQ(single.DoModal(), IDCANCEL);
  EXPECT_TRUE(single.password.isEmpty());
  // The cancelled answer leaves the three files in place.
  EXPECT_FALSE(ChooseFiles(&files));
  EXPECT_EQ(files.size(), 3);
  // Nothing was built, let alone shown.
  EXPECT_TRUE(confirmed.findChildren<QWidget*>().isEmpty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  const std::vector<Question>& asked = script.asked();
  // Cancelled questions are recorded too, making eight in all.
  ASSERT_EQ(asked.size(), 8u);
  const QuestionKind kinds[] = {QuestionKind::kMessage,  QuestionKind::kPassword,
                                QuestionKind::kOpenFiles, QuestionKind::kOpenFile,
                                QuestionKind::kSaveFile, QuestionKind::kFolder,
                                QuestionKind::kPassword, QuestionKind::kOpenFiles};
  for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i].kind, kinds[i]) << i;
  EXPECT_EQ(asked[0].text, "Backup selected items?");
  EXPECT_EQ(asked[0].icon, MI_ASK);
  EXPECT_EQ(asked[0].buttons, MB_YESNO);
  EXPECT_TRUE(asked[1].confirm);
  EXPECT_FALSE(asked[6].confirm);
  EXPECT_EQ(asked[3].filter, kImageFilter);
  EXPECT_EQ(asked[4].proposedName, "Untitled Norvane Image");
  EXPECT_EQ(asked[4].filter, kImageFilter);
  EXPECT_EQ(asked[4].defaultExtension, "dfi");
}

TEST(QuestionScript, StrictScriptFailsTheTestOnWhatItDidNotExpect) {
  // The next answer is for a password, so the message box fails the test. The answer is still used
  // up, leaving none pending.
  EXPECT_NONFATAL_FAILURE(
      {
        test::StrictQuestions script;
        script.Password(QStringLiteral("secret"));
        EXPECT_EQ(ShowMessage(QStringLiteral("Save OK.")), IDOK);
        EXPECT_EQ(script.pending(), 0u);
      },
      "unexpected message box \"Save OK.\" (icon 0, buttons 0): the script's next answer is "
      "for a password dialog");
  // An empty strict script fails the folder question, and the caller's string is kept.
  EXPECT_NONFATAL_FAILURE(
      {
        test::StrictQuestions script;
        QString folder = QStringLiteral("kept");
        EXPECT_FALSE(ChooseFolder(&folder));
        EXPECT_EQ(folder, "kept");
      },
      "unexpected folder dialog: the script has no answer left");
  // The failure comes when the script is destroyed, naming each unused answer by kind.
  EXPECT_NONFATAL_FAILURE(
      {
        test::StrictQuestions script;
        script.Message(IDYES).Folder(QStringLiteral("/tmp"));
      },
      "2 scripted answer(s) never asked for: message box, folder dialog");
}

TEST(QuestionScript, LenientScriptAnswersAsIfClosedAndTheNewestScriptAnswers) {
  QuestionScript outer;
  outer.Message(IDNO);
  {
    // While the inner script exists it answers everything, and the outer one sees nothing.
    QuestionScript inner;
    inner.Folder(QStringLiteral("/tmp"));
    // Another kind than the next answer, then none left: the box as if closed
    // (IDOK), the folder dialog as if cancelled.
    EXPECT_EQ(ShowMessage(QStringLiteral("Shred selected items?"), MI_ASK, MB_YESNO), IDOK);
    QString folder;
    EXPECT_FALSE(ChooseFolder(&folder));
    EXPECT_EQ(inner.asked().size(), 2u);
    EXPECT_FALSE(inner.strict());
  }
  // With the inner script gone, the outer one answers again and records only this question.
  EXPECT_EQ(ShowMessage(QStringLiteral("Shred selected items?"), MI_ASK, MB_YESNO), IDNO);
  EXPECT_EQ(outer.asked().size(), 1u);
}

// The extension is added only when the file name itself has none. The dot in folder a.d does not
// count.
TEST(ChooseSaveFile, AddsTheDefaultExtensionToANameWithoutOne) {
  const struct {
    const char* chosen;
    const char* saved;
  } cases[] = {
      {"/home/a/log", "/home/a/log.txt"},
      {"/home/a/log.csv", "/home/a/log.csv"},
      {"/home/a.d/log", "/home/a.d/log.txt"},
  };
  for (const auto& c : cases) {
    test::StrictQuestions script;
    script.SaveFile(QString::fromUtf8(c.chosen));
    QString path;
    EXPECT_TRUE(ChooseSaveFile(QStringLiteral("Norvane_log"), kTextFilter, QStringLiteral("txt"),
                               &path));
    EXPECT_EQ(path, c.saved);
  }
}

// No script is active, so Qt's dialog opens modally. The zero-delay timer runs inside its loop,
// and any other modal widget is closed so the test cannot hang.
TEST(ChooseSaveFile, WithoutAScriptShowsQtsDialogWithTheFilterAndProposedName) {
  QTemporaryDir dir;
  QStringList filters;
  QString proposed;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    filters = dialog->nameFilters();
    // The base name of the preselected file shows the proposed name the dialog was given.
    proposed = QFileInfo(dialog->selectedFiles().value(0)).completeBaseName();
    dialog->setDirectory(dir.path());
    // Choosing "report" in the temporary folder checks that the default extension is added, giving
    // report.txt.
    dialog->selectFile(QStringLiteral("report"));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it; it still checks the name
  });
  QString path;
  ASSERT_TRUE(ChooseSaveFile(QStringLiteral("Norvane_log_2026-12-09_15-04-07"), kTextFilter,
                             QStringLiteral("txt"), &path));
  // The pipe-separated filter reaches Qt as a single name filter.
  EXPECT_EQ(filters, QStringList{"Text (*.txt)"});
  EXPECT_EQ(proposed, "Norvane_log_2026-12-09_15-04-07");
  EXPECT_EQ(path, dir.path() + "/report.txt");
}

}  // namespace
}  // namespace nv
