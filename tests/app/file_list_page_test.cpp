// The list both the Shredder and the Backup page keep: its order, its
// buttons and the messages they give, and drops. Each test runs on both
// pages, so each is known to work on its own list of the manager.
#include "app/file_list_page.h"

#include <gtest/gtest.h>

#include <QScrollBar>

#include "app/backup_dlg.h"
#include "app/shredder_dlg.h"
#include "core/messages.h"
#include "skin/message_box.h"
#include "tests/app/file_list_page_fixture.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using test::StrictQuestions;
namespace ids = file_list_page;

const QString kProtected = QString::fromUtf8(msg::kProtectedItems);

template <typename Page>
class FileListPageTest : public test::FileListPageTest {
 protected:
  // The ids on the page's own list of the manager, in id order.
  std::vector<uint32_t> ListedIds() {
    auto& items = std::is_same_v<Page, CShredderDlg> ? manager.shredItems : manager.backupItems;
    std::vector<uint32_t> listed;
    for (const auto& [id, info] : items.value) listed.push_back(id);
    return listed;
  }
  // The items go to the page's list of the manager, the other one stays empty.
  void ExpectOnlyOwnList() {
    auto& other = std::is_same_v<Page, CShredderDlg> ? manager.backupItems : manager.shredItems;
    EXPECT_TRUE(other.value.empty());
  }
};

using Pages = ::testing::Types<CShredderDlg, CBackupDlg>;
TYPED_TEST_SUITE(FileListPageTest, Pages);

// Name takes 30 % of the list's width and Path the rest, also once a
// vertical scroll bar shows: no horizontal one then hides a row.
TYPED_TEST(FileListPageTest, NameAndPathShareTheWidthWithAndWithoutAScrollBar) {
  QStringList paths;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i);
    this->File(name);
    paths << this->QPath(name);
  }
  StrictQuestions script;
  auto page = this->template Open<TypeParam>();
  CZyListCtrl* list = page->List();
  const int width = list->viewport()->width();
  EXPECT_EQ(list->columnWidth(0), width * 30 / 100);
  EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1), width);

  script.OpenFiles(paths);
  this->Click(*page, ids::kAddFilesButton);
  test::Settle();
  ASSERT_TRUE(list->verticalScrollBar()->isVisible());
  EXPECT_LT(list->viewport()->width(), width);
  EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

TYPED_TEST(FileListPageTest, HeaderClicksSortByNameAndPathWithCapitalsFirstAndEqualNamesInIdOrder) {
  const std::string x = this->Path("x");
  const std::string y = this->Path("y");
  {
    StrictQuestions script;
    script.OpenFiles({this->QPath("x/b"), this->QPath("x/a"), this->QPath("y/B"), this->QPath("y/a")});
    this->File("x/b");
    this->File("x/a");
    this->File("y/B");
    this->File("y/a");
    auto page = this->template Open<TypeParam>();
    this->Click(*page, ids::kAddFilesButton);
    this->ExpectOnlyOwnList();
    const QStringList ascendingByName = {"B", "a", "a", "b"};
    EXPECT_EQ(this->Names(*page), ascendingByName);
    EXPECT_EQ(this->Column(*page, 1)[1], this->QPath("x/a")) << "equal names in the order they were added";

    this->ClickHeader(*page, 0);  // the page's own direction flips: descending
    EXPECT_EQ(this->Names(*page), (QStringList{"b", "a", "a", "B"}));
    EXPECT_EQ(this->Column(*page, 1)[1], this->QPath("y/a")) << "equal names in reverse order";
    this->ClickHeader(*page, 0);
    EXPECT_EQ(this->Names(*page), ascendingByName);
    this->ClickHeader(*page, 1);  // a second column: by path, the direction flips again
    EXPECT_EQ(this->Column(*page, 1),
              (QStringList{this->QPath("y/a"), this->QPath("y/B"), this->QPath("x/b"), this->QPath("x/a")}));
  }
  // The order outlives the page.
  auto again = this->template Open<TypeParam>();
  EXPECT_EQ(this->Column(*again, 1),
            (QStringList{this->QPath("y/a"), this->QPath("y/B"), this->QPath("x/b"), this->QPath("x/a")}));
  // The row data is the item id, whatever the order.
  std::vector<uint32_t> shown;
  for (int row = 0; row < 4; ++row) shown.push_back(static_cast<uint32_t>(again->List()->GetItemData(row)));
  EXPECT_EQ(shown, (std::vector<uint32_t>{3, 2, 0, 1}));
}

TYPED_TEST(FileListPageTest, ProtectedPathsAreToldOnceAndOverlappingOrMissingOnesSilently) {
  const std::string kept = this->File("docs/a.txt");
  const std::string other = this->File("c.txt");
  const std::string guarded = this->File("system/secret.txt");
  StrictQuestions script;
  auto page = this->template Open<TypeParam>();

  // Three files, one of them protected: two rows, one warning.
  script.OpenFiles({QString::fromStdString(kept), QString::fromStdString(guarded), QString::fromStdString(other)})
      .Message(IDOK);
  this->Click(*page, ids::kAddFilesButton);
  EXPECT_EQ(this->Names(*page), (QStringList{"a.txt", "c.txt"}));
  ASSERT_EQ(script.asked().size(), 2u);
  EXPECT_EQ(script.asked()[1].text, kProtected);
  EXPECT_EQ(script.asked()[1].icon, MI_WARNING);
  EXPECT_EQ(script.asked()[1].buttons, MB_OK);

  // A folder holding a listed file overlaps it; a missing path is dropped; a
  // cancelled chooser does nothing. None of them says anything.
  script.Folder(this->QPath("docs")).OpenFiles({this->QPath("c.txt"), this->QPath("gone.txt")});
  script.Cancel(QuestionKind::kOpenFiles).Cancel(QuestionKind::kFolder);
  for (int button : {ids::kAddFolderButton, ids::kAddFilesButton, ids::kAddFilesButton, ids::kAddFolderButton}) {
    this->Click(*page, button);
  }
  EXPECT_EQ(this->Names(*page), (QStringList{"a.txt", "c.txt"}));
  EXPECT_EQ(this->ListedIds(), (std::vector<uint32_t>{0, 1}));

  // A protected folder by the Add Folder button: the warning again.
  script.Folder(this->QPath("system")).Message(IDOK);
  this->Click(*page, ids::kAddFolderButton);
  EXPECT_EQ(script.asked().back().text, kProtected);
  EXPECT_EQ(this->Names(*page).size(), 2);
}

TYPED_TEST(FileListPageTest, DroppedPathsAreAddedAsByTheButtonsWithOneWarningPerDrop) {
  this->File("system/one.txt");
  this->File("system/dir/two.txt");
  const std::string plain = this->File("plain.txt");
  StrictQuestions script;
  auto page = this->template Open<TypeParam>();

  script.Message(IDOK);
  this->Drop(*page, {this->QPath("system/one.txt"), this->QPath("system/dir"), this->QPath("plain.txt")});
  EXPECT_EQ(this->Names(*page), (QStringList{"plain.txt"}));
  ASSERT_EQ(script.asked().size(), 1u);
  EXPECT_EQ(script.asked()[0].text, kProtected);
  EXPECT_EQ(script.asked()[0].icon, MI_WARNING);

  this->Drop(*page, {this->QPath("plain.txt")});  // already listed: silent
  EXPECT_EQ(this->Names(*page), (QStringList{"plain.txt"}));
  this->ExpectOnlyOwnList();
}

TYPED_TEST(FileListPageTest, RemoveTakesTheSelectedRowsOffTheListOnlyAndAsksForASelectionFirst) {
  const std::string a = this->File("a.txt");
  const std::string b = this->File("b.txt");
  const std::string c = this->File("c.txt");
  StrictQuestions script;
  auto page = this->template Open<TypeParam>();
  script.OpenFiles({QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c)});
  this->Click(*page, ids::kAddFilesButton);

  script.Message(IDOK);
  this->Click(*page, ids::kRemoveButton);
  ASSERT_EQ(script.asked().size(), 2u);
  EXPECT_EQ(script.asked()[1].text, QString::fromUtf8(msg::kSelectItems));
  EXPECT_EQ(script.asked()[1].icon, MI_TIP);
  EXPECT_EQ(this->Names(*page).size(), 3);

  this->SelectPaths(*page, {a, c});
  this->Click(*page, ids::kRemoveButton);
  EXPECT_EQ(this->Names(*page), (QStringList{"b.txt"}));
  EXPECT_EQ(this->ListedIds(), (std::vector<uint32_t>{1}));
  EXPECT_TRUE(testing::Exists(a) && testing::Exists(c)) << "nothing on disk is touched";

  script.OpenFiles({QString::fromStdString(a)});
  this->Click(*page, ids::kAddFilesButton);
  this->Click(*page, ids::kSelectAllButton);
  EXPECT_EQ(page->List()->SelectedRows(), (std::vector<int>{0, 1}));
  EXPECT_EQ(page->focusWidget(), page->List());
  this->Click(*page, ids::kRemoveButton);
  EXPECT_EQ(page->List()->GetItemCount(), 0);
}

}  // namespace
}  // namespace nv
