// The Backup page: a backup and a recovery under the progress dialog, the
// questions on the way and what cancelling each one leaves, the refusals of
// image places and of Recover, and the paths that outlive the page.
#include "app/backup_dlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "core/messages.h"
#include "skin/message_box.h"
#include "tests/app/file_list_page_fixture.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using test::StrictQuestions;
using namespace backup_page;

const QString kPassword = QStringLiteral("secret-1");

class BackupDlgTest : public test::FileListPageTest {
 protected:
  // A page listing docs/ (two files) and note.txt, every row selected.
  std::unique_ptr<CBackupDlg> PageWithSelection() {
    File("docs/a.txt", "alpha");
    File("docs/sub/b.txt", std::string(100000, 'b'));
    File("note.txt", "note");
    auto page = Open<CBackupDlg>();
    StrictQuestions script;
    script.OpenFiles({QPath("docs"), QPath("note.txt")});
    Click(*page, kAddFilesButton);
    page->List()->SelectAll();
    return page;
  }
  // Types the paths into the two edits, as the user may.
  static void Type(const CBackupDlg& page, const QString& image, const QString& destination) {
    page.ImageEdit()->setText(image);
    page.DestinationEdit()->setText(destination);
  }
  // Backs up into the path the save dialog is answered with.
  void BackUp(const CBackupDlg& page, const QString& saveAnswer) {
    StrictQuestions script;
    script.Message(IDYES).SaveFile(saveAnswer).Password(kPassword);
    ModalGuard guard;
    Click(page, kBackupButton);
  }
};

TEST_F(BackupDlgTest, BacksUpTheSelectionAndRecoversItIntoANewDestination) {
  auto page = PageWithSelection();
  std::filesystem::create_directory(Path("out"));
  {
    StrictQuestions script;
    script.Message(IDYES).SaveFile(QPath("out/week")).Password(kPassword);
    ModalGuard guard;
    Click(*page, kBackupButton);
    ASSERT_EQ(script.asked().size(), 3u);
    EXPECT_EQ(script.asked()[0].text, QString::fromUtf8(msg::kBackupQuestion));
    EXPECT_EQ(script.asked()[0].icon, MI_ASK);
    EXPECT_EQ(script.asked()[0].buttons, MB_YESNO);
    const Question& save = script.asked()[1];
    EXPECT_EQ(save.kind, QuestionKind::kSaveFile);
    EXPECT_EQ(save.proposedName, QStringLiteral("Untitled Norvane Image"));
    EXPECT_EQ(save.filter, QStringLiteral("Norvane Image Files (*.dfi)|*.dfi|"));
    EXPECT_EQ(save.defaultExtension, QStringLiteral("dfi"));
    EXPECT_TRUE(script.asked()[2].confirm) << "a new image's password is typed twice";
  }
  ASSERT_TRUE(testing::Exists(Path("out/week.dfi")));
  EXPECT_EQ(Names(*page), (QStringList{"docs", "note.txt"})) << "the rows stay as they were";
  EXPECT_EQ(page->List()->SelectedRows().size(), 2u);

  {
    StrictQuestions script;
    script.OpenFile(QPath("out/week.dfi")).Folder(QPath("restored")).Password(kPassword);
    Click(*page, kBrowseImageButton);
    EXPECT_EQ(script.asked()[0].filter, QStringLiteral("Norvane Image Files (*.dfi)|*.dfi|"));
    Click(*page, kBrowseDestinationButton);
    EXPECT_EQ(page->ImageEdit()->text(), QPath("out/week.dfi"));
    EXPECT_EQ(page->DestinationEdit()->text(), QPath("restored"));
    ModalGuard guard;
    Click(*page, kRecoverButton);  // the destination is missing, its parent is there
    EXPECT_FALSE(script.asked().back().confirm);
  }
  EXPECT_EQ(testing::ReadBytes(Path("restored/docs/a.txt")), "alpha");
  EXPECT_EQ(testing::ReadBytes(Path("restored/docs/sub/b.txt")), std::string(100000, 'b'));
  EXPECT_EQ(testing::ReadBytes(Path("restored/note.txt")), "note");
}

// Each question on the way of a backup, cancelled: nothing is written and
// nothing more is asked.
TEST_F(BackupDlgTest, ABackupStoppedAtAnyQuestionWritesNothing) {
  auto page = PageWithSelection();
  const QString image = QPath("out.dfi");
  const std::function<void(StrictQuestions&)> answers[] = {
      [](StrictQuestions& s) { s.Message(IDNO); },
      [](StrictQuestions& s) { s.Message(IDYES).Cancel(QuestionKind::kSaveFile); },
      [&](StrictQuestions& s) { s.Message(IDYES).SaveFile(image).Cancel(QuestionKind::kPassword); },
  };
  for (const auto& answer : answers) {
    StrictQuestions script;
    answer(script);
    Click(*page, kBackupButton);
    EXPECT_FALSE(testing::Exists(Path("out.dfi")));
  }
  EXPECT_EQ(manager.backupJob.state, JOB_STOPPED);

  page->List()->clearSelection();
  StrictQuestions script;
  script.Message(IDOK);
  Click(*page, kBackupButton);
  EXPECT_EQ(script.asked()[0].text, QString::fromUtf8(msg::kSelectItems));
  EXPECT_EQ(script.asked()[0].icon, MI_TIP);
}

TEST_F(BackupDlgTest, AnImageIsWrittenOnlyWhereItMayBeAndReplacedOnlyAfterAYes) {
  auto page = PageWithSelection();
  File("old.DFI.dfi", "an older image");
  File("same.dfi", "an image the save dialog asked about");

  // A protected folder is refused with its reason; no password is asked.
  {
    StrictQuestions script;
    script.Message(IDYES).SaveFile(QPath("system/x.dfi")).Message(IDOK);
    Click(*page, kBackupButton);
    EXPECT_EQ(script.asked().back().text, QString::fromUtf8(msg::kProtectedImagePlace));
    EXPECT_EQ(script.asked().back().icon, MI_ERROR);
    EXPECT_FALSE(testing::Exists(Path("system/x.dfi")));
  }
  // The image name gains ".dfi", which the save dialog did not ask about:
  // the page asks, and No keeps the older image.
  {
    StrictQuestions script;
    script.Message(IDYES).SaveFile(QPath("old.DFI")).Message(IDNO);
    Click(*page, kBackupButton);
    EXPECT_EQ(script.asked().back().text,
              QString::fromStdString(msg::FormatText(msg::kReplaceImageQuestion, {Path("old.DFI.dfi")})));
    EXPECT_EQ(script.asked().back().icon, MI_ASK);
    EXPECT_EQ(testing::ReadBytes(Path("old.DFI.dfi")), "an older image");
  }
  // The name the save dialog returned was confirmed there: replaced.
  BackUp(*page, QPath("same.dfi"));
  EXPECT_NE(testing::ReadBytes(Path("same.dfi")), "an image the save dialog asked about");
}

TEST_F(BackupDlgTest, RecoverChecksTheImageThenTheDestinationAndRemembersOnlyWhatPassed) {
  auto page = Open<CBackupDlg>();
  File("image.dfi", "not checked here");
  const struct {
    const char* image;
    const char* destination;
    const char* message;
  } refusals[] = {
      {"missing.dfi", "missing/deeper", msg::kInvalidImage},
      {"", "restored", msg::kInvalidImage},
      {"image.dfi", "missing/deeper", msg::kInvalidDestination},
      {"image.dfi", "image.dfi", msg::kInvalidDestination},
      {"image.dfi", "system/restored", msg::kProtectedDestination},
  };
  for (const auto& refusal : refusals) {
    StrictQuestions script;
    script.Message(IDOK);
    Type(*page, *refusal.image ? QPath(refusal.image) : QString(), QPath(refusal.destination));
    Click(*page, kRecoverButton);
    ASSERT_EQ(script.asked().size(), 1u) << refusal.image << " " << refusal.destination;
    EXPECT_EQ(script.asked()[0].text, QString::fromUtf8(refusal.message));
    EXPECT_EQ(script.asked()[0].icon, MI_ERROR);
    EXPECT_FALSE(testing::Exists(Path("missing")));
    EXPECT_FALSE(testing::Exists(Path("system/restored")));
    EXPECT_TRUE(ProcessPageStates().lastImagePath.isEmpty());
  }

  // Passed: the destination is made, both paths are remembered before the
  // password is asked, and a cancelled password restores nothing.
  {
    StrictQuestions script;
    script.Cancel(QuestionKind::kPassword);
    Type(*page, QPath("image.dfi"), QPath("restored"));
    Click(*page, kRecoverButton);
  }
  EXPECT_TRUE(std::filesystem::is_directory(Path("restored")));
  EXPECT_TRUE(std::filesystem::is_empty(Path("restored")));
  EXPECT_EQ(ProcessPageStates().lastImagePath, QPath("image.dfi"));
  EXPECT_EQ(ProcessPageStates().lastDestinationFolder, QPath("restored"));

  // While a backup or recovery runs, Recover does nothing at all.
  manager.backupJob.state = JOB_RUNNING;
  {
    StrictQuestions script;
    Type(*page, QString(), QString());
    Click(*page, kRecoverButton);
  }
  manager.backupJob.state = JOB_STOPPED;
}

TEST_F(BackupDlgTest, TheLastImageAndDestinationOutliveThePage) {
  {
    auto page = Open<CBackupDlg>();
    StrictQuestions script;
    script.OpenFile(QPath("a.dfi")).Folder(QPath("dest"));
    Click(*page, kBrowseImageButton);
    Click(*page, kBrowseDestinationButton);
    script.Cancel(QuestionKind::kOpenFile).Cancel(QuestionKind::kFolder);
    Click(*page, kBrowseImageButton);
    Click(*page, kBrowseDestinationButton);
  }
  auto again = Open<CBackupDlg>();
  EXPECT_EQ(again->ImageEdit()->text(), QPath("a.dfi"));
  EXPECT_EQ(again->DestinationEdit()->text(), QPath("dest"));
}

// The labels beside the image and destination edits keep their whole lines,
// descenders too, also with a desktop font taller than the template was laid
// out for, and still stand beside their edits.
TEST_F(BackupDlgTest, TheLabelsBesideTheEditsAreNeverCut) {
  for (int pixels : {12, 16, 20}) {
    QWidget window;
    QFont font = window.font();
    font.setPixelSize(pixels);
    window.setFont(font);
    auto* page = new CBackupDlg(manager, &window);
    ASSERT_TRUE(page->Create());
    for (const auto& [labelId, edit] : {std::pair{kImageLabel, page->ImageEdit()},
                                       std::pair{kDestinationLabel, page->DestinationEdit()}}) {
      const QLabel* label = page->Item<QLabel>(labelId);
      ASSERT_NE(label, nullptr);
      EXPECT_GE(label->height(), label->sizeHint().height()) << labelId << " at " << pixels << " px";
      const int middle = label->geometry().center().y();
      EXPECT_GE(middle, edit->geometry().top()) << labelId << " at " << pixels << " px";
      EXPECT_LE(middle, edit->geometry().bottom()) << labelId << " at " << pixels << " px";
    }
  }
}

TEST_F(BackupDlgTest, ItemsWhoseFilesAreGoneStayListed) {
  auto page = PageWithSelection();
  std::filesystem::remove(Path("note.txt"));
  StrictQuestions script;
  script.OpenFiles({QString::fromStdString(File("more.txt"))});
  Click(*page, kAddFilesButton);
  EXPECT_EQ(Names(*page), (QStringList{"docs", "more.txt", "note.txt"}));
}

}  // namespace
}  // namespace nv
