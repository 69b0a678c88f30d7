// The Shredder page: the method box, the Shred question, and a real shred
// under the progress dialog after which the list keeps only what is left.
#include "app/shredder_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "core/messages.h"
#include "shred/storage_notice.h"
#include "skin/message_box.h"
#include "tests/app/file_list_page_fixture.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using test::StrictQuestions;

const StorageTraits kSolidState{StorageMedium::kSolidState, FileSystemKind::kInPlace, "ext4"};
const StorageTraits kRotational{StorageMedium::kRotational, FileSystemKind::kInPlace, "ext4"};

class ShredderDlgTest : public test::FileListPageTest {
 protected:
  // Storage that calls for no notice, whatever this machine has; tests that
  // want one set it for their paths.
  ShredderDlgTest() { faults.SetStorageTraits("", StorageTraits{}); }

  // A page listing the files, added through Add Files.
  std::unique_ptr<CShredderDlg> PageWith(const std::vector<std::string>& paths) {
    auto page = Open<CShredderDlg>();
    StrictQuestions script;
    QStringList chosen;
    for (const std::string& path : paths) chosen << QString::fromStdString(path);
    script.OpenFiles(chosen);
    Click(*page, shredder_page::kAddFilesButton);
    return page;
  }
};

TEST_F(ShredderDlgTest, TheMethodBoxOffersFiveMethodsWithTheirCodesAndStartsOnTheFirst) {
  auto page = Open<CShredderDlg>();
  QComboBox* box = page->MethodBox();
  const std::vector<std::pair<QString, uint32_t>> expected = {
      {"Use Gutmann algorithm", 0},
      {"Erase and write random data", 3},
      {"Use National Safety Association Standard", 4},
      {"Use United States Military Standard", 6},
      {"Use North Atlantic Treaty Organization Standard", 7}};
  std::vector<std::pair<QString, uint32_t>> offered;
  for (int i = 0; i < box->count(); ++i) offered.emplace_back(box->itemText(i), box->itemData(i).toUInt());
  EXPECT_EQ(offered, expected);
  EXPECT_EQ(box->currentIndex(), 0);
}

// The label before the method box keeps its whole text, also with a desktop
// font larger than the template was laid out for; the box shows the longest
// method whole at the usual size and never reaches the Shred button.
TEST_F(ShredderDlgTest, TheMethodRowIsNeverCut) {
  for (int pixels : {12, 20}) {
    QWidget window;
    QFont font = window.font();
    font.setPixelSize(pixels);
    window.setFont(font);
    auto* page = new CShredderDlg(manager, &window);
    ASSERT_TRUE(page->Create());
    const QComboBox* box = page->MethodBox();
    const QLabel* label = nullptr;
    for (const QLabel* candidate : page->findChildren<QLabel*>()) {
      if (candidate->text() == QStringLiteral("Erase method:")) label = candidate;
    }
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), label->sizeHint().width()) << pixels << " px";
    EXPECT_LT(label->geometry().right(), box->geometry().left()) << pixels << " px";
    EXPECT_LT(box->geometry().right(), page->GetDlgItem(shredder_page::kShredButton)->geometry().left());
    if (pixels == 12) {
      EXPECT_GE(box->width(), box->sizeHint().width());
    }
  }
}

TEST_F(ShredderDlgTest, ShredAsksForASelectionThenForConfirmationAndNoChangesNothing) {
  const std::string a = File("a.bin");
  auto page = PageWith({a});
  StrictQuestions script;
  script.Message(IDOK);
  Click(*page, shredder_page::kShredButton);
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].text, QString::fromUtf8(msg::kSelectItems));
  EXPECT_EQ(script.asked()[0].icon, MI_TIP);

  page->List()->SelectAll();
  script.Message(IDNO);
  Click(*page, shredder_page::kShredButton);
  ASSERT_EQ(script.asked().size(), 2u);
  EXPECT_EQ(script.asked()[1].text, QString::fromUtf8(msg::kShredQuestion));
  EXPECT_EQ(script.asked()[1].icon, MI_ASK);
  EXPECT_EQ(script.asked()[1].buttons, MB_YESNO);
  EXPECT_EQ(testing::ReadBytes(a), "some bytes");
  EXPECT_EQ(Names(*page), (QStringList{"a.bin"}));
  EXPECT_EQ(manager.shredJob.state, JOB_STOPPED);
}

// The selected items are shredded with the method chosen in the box; the
// list then keeps the item the shred failed on and the one not selected.
TEST_F(ShredderDlgTest, ShredsTheSelectionWithTheChosenMethodAndListsOnlyWhatIsLeft) {
  const std::string gone = File("gone.bin", std::string(70000, 'g'));
  const std::string folder = File("folder/inside.bin");
  const std::string stuck = File("stuck.bin");
  const std::string other = File("other.bin");
  auto page = PageWith({gone, Path("folder"), stuck, other});
  faults.FailOpen(stuck, FsError::kAccessDenied);
  SelectPaths(*page, {gone, Path("folder"), stuck});
  page->MethodBox()->setCurrentIndex(3);

  StrictQuestions script;
  script.Message(IDYES);
  {
    ModalGuard guard;
    Click(*page, shredder_page::kShredButton);
  }
  EXPECT_EQ(manager.shredJob.state, JOB_STOPPED);
  EXPECT_EQ(manager.shredJob.method, SHRED_US_MILITARY);
  EXPECT_FALSE(testing::Exists(gone));
  EXPECT_FALSE(testing::Exists(Path("folder")));
  EXPECT_EQ(testing::ReadBytes(stuck), "some bytes");
  EXPECT_EQ(Names(*page), (QStringList{"other.bin", "stuck.bin"}));
  EXPECT_EQ(manager.shredItems.value.size(), 2u);
}

// The notice comes before the question, once per run of the program: not
// again on a second shred nor on a page built anew, only after a restart.
TEST_F(ShredderDlgTest, TheStorageNoticeComesOnceBeforeTheQuestion) {
  faults.SetStorageTraits("/ssd/", kSolidState);
  const std::string first = File("ssd/first.bin");
  const std::string second = File("ssd/second.bin");
  const QString notice = QString::fromStdString(ShredStorageNotice(&faults, {first}));
  ASSERT_TRUE(notice.contains("an SSD")) << notice.toStdString();
  {
    auto page = PageWith({first, second});
    SelectPaths(*page, {first});
    StrictQuestions script;
    script.Message(IDOK);
    script.Message(IDYES);
    {
      ModalGuard guard;
      Click(*page, shredder_page::kShredButton);
    }
    ASSERT_EQ(script.asked().size(), 2u);
    EXPECT_EQ(script.asked()[0].text, notice);
    EXPECT_EQ(script.asked()[0].icon, MI_WARNING);
    EXPECT_EQ(script.asked()[0].buttons, MB_OK);
    EXPECT_EQ(script.asked()[1].text, QString::fromUtf8(msg::kShredQuestion));
    EXPECT_FALSE(testing::Exists(first));

    SelectPaths(*page, {second});
    script.Message(IDNO);
    Click(*page, shredder_page::kShredButton);
    ASSERT_EQ(script.asked().size(), 3u);
    EXPECT_EQ(script.asked()[2].text, QString::fromUtf8(msg::kShredQuestion));
  }
  auto page = Open<CShredderDlg>();
  page->List()->SelectAll();
  {
    StrictQuestions script;
    script.Message(IDNO);
    Click(*page, shredder_page::kShredButton);
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].text, QString::fromUtf8(msg::kShredQuestion));
  }
  ResetPageStates();  // as the program does when it starts
  StrictQuestions script;
  script.Message(IDOK);
  script.Message(IDNO);
  Click(*page, shredder_page::kShredButton);
  ASSERT_EQ(script.asked().size(), 2u);
  EXPECT_EQ(script.asked()[0].text, notice);
  EXPECT_EQ(testing::ReadBytes(second), "some bytes");
}

TEST_F(ShredderDlgTest, NoStorageNoticeOnAHardDiskOrStorageTheSystemSaysNothingAbout) {
  faults.SetStorageTraits("/disk/", kRotational);
  const std::string onDisk = File("disk/a.bin");
  const std::string unknown = File("elsewhere/b.bin");
  auto page = PageWith({onDisk, unknown});
  page->List()->SelectAll();
  StrictQuestions script;
  script.Message(IDNO);
  Click(*page, shredder_page::kShredButton);
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].text, QString::fromUtf8(msg::kShredQuestion));
  EXPECT_FALSE(ProcessPageStates().shredStorageNoticeShown);
}

}  // namespace
}  // namespace nv
