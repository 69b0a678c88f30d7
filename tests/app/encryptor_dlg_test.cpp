// The Encryptor page driven through its buttons, header and list on a scratch
// folder: the questions are answered by a strict script, the encryptions run
// for real under the progress dialog, and failures come from the
// fault-injecting Env.
#include "app/encryptor_dlg.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "app/page_support.h"
#include "core/messages.h"
#include "crypt/archive.h"
#include "crypt/crypto_job.h"
#include "crypt/monitor_list.h"
#include "platform/clock.h"
#include "skin/message_box.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"
#include "tests/runner/runner_fixture.h"
#include "tests/skin/strict_questions.h"

namespace nv {
namespace {

using namespace encryptor_page;
using test::StrictQuestions;
using testing::Exists;
using testing::ReadBytes;
using testing::WriteBytes;

const QString kPassword = QStringLiteral("secret-1");

// Standard strings are converted with fromStdString, and C strings, such as the message constants,
// with fromUtf8, so both compare as QString.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const char* text) { return QString::fromUtf8(text); }

// Bytes that do not compress to nothing, so a wrong round trip shows.
std::string Content(size_t size, char seed) {
  std::string bytes(size, '\0');
  // Byte i is seed + 7i + i/251, truncated to char. With seed 'a', bytes 0 and 1 are 'a' and 'a' +
  // 7. The i/251 term shifts the values every 251 bytes, so the pattern does not repeat with the
  // 256-byte period of 7i alone.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

class EncryptorDlgTest : public test::RunnerTest {
 protected:
  // ResetPageStates clears the process-wide page state, such as the sort order and remembered
  // paths, that a page in an earlier test may have left behind.
  EncryptorDlgTest() {
    // A system folder inside the scratch folder stands for the protected ones.
    folders.systemFolders = {Path("system")};
    std::filesystem::create_directories(Path("system/dir"));
    WriteBytes(Path("system/file.txt"), "x");
    ResetPageStates();
  }
  void TearDown() override {
    // The page, built on the fixture's manager, is destroyed before the base fixture tears down.
    page.reset();
    test::RunnerTest::TearDown();
  }

  CEncryptorDlg& OpenPage() {
    // Each call replaces the previous page, so reopening rebuilds the list from the manager's
    // current items and the process-wide sort order.
    page = std::make_unique<CEncryptorDlg>(manager, nullptr);
    EXPECT_TRUE(page->Create());
    return *page;
  }
  // This dereferences without a check, so a page must already be open.
  CZyListCtrl& List() const { return *page->Item<CZyListCtrl>(kList); }
  void Click(int id) const { page->Item<QPushButton>(id)->click(); }
  void ClickHeader(int column) const {
    QHeaderView* header = List().horizontalHeader();
    // The click lands 10 px into the column's section, at mid height, in header viewport
    // coordinates. It therefore goes through the header's own click handling, like a user's click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
  }
  // Drops the paths onto the list as a file manager would.
  void Drop(const std::vector<std::string>& paths) const {
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(Q(path));
    QMimeData data;
    data.setUrls(urls);
    QWidget* target = List().viewport();
    // A drag-enter is sent before the drop, as in a real drag, and the drop must come back
    // accepted.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }
  // The item ids of the rows, top to bottom.
  std::vector<uint32_t> RowIds() const {
    std::vector<uint32_t> ids;
    for (int row = 0; row < List().GetItemCount(); ++row) {
      // A row's item data holds the monitor item id, so the vector lists ids in display order.
      ids.push_back(static_cast<uint32_t>(List().GetItemData(row)));
    }
    return ids;
  }
  // Clicks the item's row.
  void Select(uint32_t id) const {
    for (int row = 0; row < List().GetItemCount(); ++row) {
      if (List().GetItemData(row) != id) continue;
      // The click lands in the middle of the Path cell. If no row carries the id, nothing is
      // clicked and nothing is asserted.
      const QPoint inRow = List().visualRect(List().model()->index(row, CEncryptorDlg::kPathColumn)).center();
      QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, inRow);
      ASSERT_EQ(List().SelectedRows(), std::vector<int>{row});
    }
  }
  size_t ItemCount() {
    // The manager's item map is read under its read lock.
    ReadAccess<ItemMap<MonitorFileInfo>> items(manager.monitorItems);
    return items->size();
  }
  void SetAddedTime(uint32_t id, const CalendarTime& time) {
    WriteAccess<ItemMap<MonitorFileInfo>> items(manager.monitorItems);
    (*items)[id]->addedTime = CalendarToOleDate(time);
  }
  // A folder of two files, one of them one level down.
  std::string MakeFolder(const std::string& name) {
    // The folder holds a 70000-byte a.txt and a 3000-byte sub/b.bin.
    WriteBytes(Path(name + "/a.txt"), Content(70000, 'a'));
    WriteBytes(Path(name + "/sub/b.bin"), Content(3000, 'b'));
    return Path(name);
  }
  // A monitored folder whose files are encrypted already.
  uint32_t EncryptedFolder(const std::string& name) {
    // The item is added with kPassword, and the crypto job runs to the end of its worker before
    // the page opens. The check for a.txt.dfc confirms the folder ended up encrypted.
    const std::optional<uint32_t> id = AddMonitorItem(manager, MakeFolder(name), kPassword.toStdString());
    EXPECT_TRUE(StartCryptoJob(manager, *id, true, "", std::make_shared<ErrorQueue>()));
    JoinWorker(manager.cryptoJob);
    EXPECT_TRUE(Exists(Path(name + "/a.txt.dfc")));
    return *id;
  }
  // One message of the script, as it was asked.
  static void ExpectMessage(const Question& question, const char* text, int icon) {
    EXPECT_EQ(question.kind, QuestionKind::kMessage);
    EXPECT_EQ(question.text, Q(text));
    EXPECT_EQ(question.icon, icon);
    // The buttons must also be MB_OK, so this helper fits plain notices only, not the Yes/No
    // questions.
    EXPECT_EQ(question.buttons, MB_OK);
  }

  std::unique_ptr<CEncryptorDlg> page;
};

TEST_F(EncryptorDlgTest, ShowsEachItemWithItsStatusAndTimeInColumnsThatFitTheirText) {
  const uint32_t folder = *AddMonitorItem(manager, MakeFolder("photos"), "secret-1");
  WriteBytes(Path("plain.txt"), "p");
  const uint32_t plain = *AddMonitorItem(manager, Path("plain.txt"), "secret-1");
  WriteBytes(Path("sealed.txt.dfc"), "only the encrypted form is left");
  // Only sealed.txt.dfc exists on disk, so this item is listed as Encrypted. The folder shows N/A
  // and plain.txt shows Normal.
  const uint32_t sealed = *AddMonitorItem(manager, Path("sealed.txt"), "secret-1");
  SetAddedTime(plain, {2024, 1, 2, 3, 4, 5});
  OpenPage();

  CZyListCtrl& list = List();
  const char* titles[] = {"Name", "Path", "Status", "Time"};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(list.horizontalHeaderItem(column)->text(), Q(titles[column]));
  }
  // Name and Status each get exactly 20 % of the row area: for a 500 px ClientWidth, each is 100
  // px wide.
  const int share = list.ClientWidth() * 20 / 100;
  EXPECT_EQ(list.columnWidth(CEncryptorDlg::kNameColumn), share);
  EXPECT_EQ(list.columnWidth(CEncryptorDlg::kStatusColumn), share);
  // What the view itself finds its cells need.
  const int timeNeeds =
      static_cast<const QAbstractItemView&>(list).sizeHintForColumn(CEncryptorDlg::kTimeColumn);
  // Time may be wider than its share when the view's size hint for its cells asks for more.
  EXPECT_GE(list.columnWidth(CEncryptorDlg::kTimeColumn), std::max(share, timeNeeds))
      << "the time text is never cut";
  // The page's list uses single selection, no right-click menu, and grid lines, full-row selection
  // and double buffering as its styles.
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(list.contextMenuEnabled());
  EXPECT_EQ(list.GetExtendedStyle(),
            uint32_t{CZyListCtrl::kGridLines | CZyListCtrl::kFullRowSelect | CZyListCtrl::kDoubleBuffer});

  const struct {
    int id;
    const char* tip;
  } tips[] = {{kAddFileButton, "Add a file to monitor."},
              {kAddFolderButton, "Add a folder to monitor."},
              {kRemoveButton, "Remove selected item."},
              {kEncryptButton, "Encrypt selected item."},
              {kDecryptButton, "Decrypt selected item."}};
  for (const auto& [id, tip] : tips) EXPECT_EQ(page->GetDlgItem(id)->toolTip(), Q(tip));
  const auto* description = page->Item<CZyStringStatic>(kDescription);
  EXPECT_EQ(description->font().pixelSize(), 12);
  EXPECT_EQ(description->palette().color(QPalette::WindowText), QColor(0x33, 0x33, 0x33));

  // By name: photos, plain.txt, sealed.txt.
  ASSERT_EQ(RowIds(), (std::vector<uint32_t>{folder, plain, sealed}));
  // Rows are in name order: the folder, then the plain file, then the sealed file.
  const char* statuses[] = {"N/A", "Normal", "Encrypted"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list.GetItemText(row, CEncryptorDlg::kStatusColumn), Q(statuses[row]));
    EXPECT_FALSE(list.item(row, 0)->icon().isNull());
  }
  EXPECT_EQ(list.GetItemText(1, CEncryptorDlg::kNameColumn), QStringLiteral("plain.txt"));
  EXPECT_EQ(list.GetItemText(1, CEncryptorDlg::kPathColumn), Q(Path("plain.txt")));
  // The expected text shows the Time column's order: month, day, year, then the time of day.
  EXPECT_EQ(list.GetItemText(1, CEncryptorDlg::kTimeColumn), QStringLiteral("01-02-2024 03:04:05"));
}

// Every header click inverts the page's own direction, whichever column it
// is; keys compare by UTF-16 units (capitals first), equal keys in id order,
// and Time orders by its text: month first.
TEST_F(EncryptorDlgTest, HeaderClicksSortByTheClickedColumnInThePagesAlternatingDirection) {
  std::vector<uint32_t> ids;
  const struct {
    const char* path;
    CalendarTime time;
  } items[] = {{"one/b", {2024, 12, 15, 10, 0, 0}},
               {"one/B", {2025, 1, 10, 9, 0, 0}},
               {"two/b", {2024, 6, 1, 8, 0, 0}},
               {"two/a", {2025, 1, 10, 9, 0, 0}}};
  for (const auto& [path, time] : items) {
    WriteBytes(Path(path), "x");
    // The items get ids 0 to 3 in this order, which the expected row vectors below rely on.
    ids.push_back(*AddMonitorItem(manager, Path(path), "secret-1"));
    SetAddedTime(ids.back(), time);
  }
  OpenPage();
  // Names compare by UTF-16 units: 'B' (66) sorts before 'a' (97), which sorts before 'b' (98).
  // The two equal "b" names keep id order, giving 1, 3, 0, 2.
  EXPECT_EQ(RowIds(), (std::vector<uint32_t>{1, 3, 0, 2})) << "by name, ascending, at first";

  const struct {
    int column;
    std::vector<uint32_t> rows;
  } clicks[] = {
      {CEncryptorDlg::kNameColumn, {2, 0, 3, 1}},    // the equal names in reverse id order
      {CEncryptorDlg::kNameColumn, {1, 3, 0, 2}},
      {CEncryptorDlg::kTimeColumn, {0, 2, 3, 1}},    // another column: the opposite direction
      {CEncryptorDlg::kTimeColumn, {1, 3, 2, 0}},    // January 2025 before December 2024
      {CEncryptorDlg::kPathColumn, {2, 3, 0, 1}},
      {CEncryptorDlg::kStatusColumn, {0, 1, 2, 3}},  // all "Normal": id order
  };
  // Each click flips the page's single direction, whichever column was clicked, and the page shows
  // its own order in the header instead of the list's default. A descending Name sort puts the two
  // "b" names first in reverse id order (2, 0). A descending Time sort compares month-first text,
  // so month 12 (id 0) comes before month 06 (id 2), then the two equal month-01 times in reverse
  // id order (3, 1).
  for (const auto& [column, rows] : clicks) {
    ClickHeader(column);
    EXPECT_EQ(RowIds(), rows) << "after a click on column " << column;
  }
  // The last click left Status ascending, and that order is kept in the process-wide state, not in
  // the page.
  EXPECT_EQ(ProcessPageStates().encryptor.column, CEncryptorDlg::kStatusColumn);
  EXPECT_TRUE(ProcessPageStates().encryptor.ascending);

  // Path descending is recorded before the page is replaced, so the new page opens with rows 2, 3,
  // 0, 1.
  ClickHeader(CEncryptorDlg::kPathColumn);
  OpenPage();
  EXPECT_EQ(RowIds(), (std::vector<uint32_t>{2, 3, 0, 1})) << "a new page keeps the process's order";
}

TEST_F(EncryptorDlgTest, AddedItemsAreEncryptedAtOnceAndDecryptBackByteForByte) {
  const std::string folder = MakeFolder("docs");
  const std::string a = ReadBytes(folder + "/a.txt");
  const std::string b = ReadBytes(folder + "/sub/b.bin");
  WriteBytes(Path("letter.txt"), Content(5000, 'l'));
  OpenPage();
  {
    StrictQuestions script;
    script.Folder(Q(folder)).Password(kPassword);
    script.OpenFile(Q(Path("letter.txt"))).Password(QStringLiteral("other-22"));
    // Each add asks for a path, then for a new password typed twice, and encrypts at once: four
    // questions in all.
    Click(kAddFolderButton);
    Click(kAddFileButton);
    ASSERT_EQ(script.asked().size(), 4u);
    EXPECT_TRUE(script.asked()[1].confirm) << "a new password is typed twice";
    EXPECT_TRUE(script.asked()[3].confirm);
  }
  EXPECT_FALSE(Exists(folder + "/a.txt"));
  EXPECT_TRUE(Exists(folder + "/sub/b.bin.dfc"));
  EXPECT_FALSE(Exists(Path("letter.txt")));
  ASSERT_EQ(List().GetItemCount(), 2);
  // The folder row ("docs") sorts before "letter.txt". A folder shows N/A and an encrypted file
  // shows Encrypted.
  EXPECT_EQ(List().GetItemText(0, CEncryptorDlg::kStatusColumn), QStringLiteral("N/A"));
  EXPECT_EQ(List().GetItemText(1, CEncryptorDlg::kStatusColumn), QStringLiteral("Encrypted"));
  EXPECT_EQ(LoadArchive(manager), ArchiveLoad::kComplete) << "the archive holds both items";
  EXPECT_EQ(ItemCount(), 2u);
  // The page is reopened on the same manager, so the list is rebuilt from the stored items.
  OpenPage();

  StrictQuestions script;
  script.Password(kPassword).Password(QStringLiteral("other-22"));
  // Select takes an item id. The folder was added first, so it has id 0 and the file has id 1,
  // matching their rows here.
  Select(0);
  Click(kDecryptButton);
  // Compared with == inside EXPECT_TRUE, so a failure does not print the 70000-byte contents.
  EXPECT_TRUE(ReadBytes(folder + "/a.txt") == a);
  EXPECT_TRUE(ReadBytes(folder + "/sub/b.bin") == b);
  EXPECT_FALSE(Exists(folder + "/a.txt.dfc"));
  Select(1);
  Click(kDecryptButton);
  EXPECT_TRUE(ReadBytes(Path("letter.txt")) == Content(5000, 'l'));
  EXPECT_EQ(List().GetItemText(1, CEncryptorDlg::kStatusColumn), QStringLiteral("Normal"));

  // Encrypt takes the stored password: no question.
  Select(1);
  Click(kEncryptButton);
  EXPECT_TRUE(Exists(Path("letter.txt.dfc")));
  EXPECT_EQ(List().GetItemText(1, CEncryptorDlg::kStatusColumn), QStringLiteral("Encrypted"));
  // Encrypt asked nothing, so the script still holds only the two decrypt passwords.
  EXPECT_EQ(script.asked().size(), 2u);
}

// Each refusal is told before any password is asked, and changes neither the
// list nor the archive.
TEST_F(EncryptorDlgTest, RefusedPathsAreToldAndChangeNothing) {
  MakeFolder("listed");
  AddMonitorItem(manager, Path("listed"), "secret-1");
  WriteBytes(Path("around/deep/file.txt"), "x");
  AddMonitorItem(manager, Path("around/deep/file.txt"), "secret-1");
  WriteBytes(Path("old.txt.dfc"), "x");
  // The link points at a file inside a monitored folder, yet it is refused as not a file or folder
  // rather than as already monitored.
  std::filesystem::create_symlink(Path("listed/a.txt"), Path("link.txt"));
  // The archive bytes are saved here so that the end of the test can show no refusal rewrote them.
  const std::string archive = ReadBytes(manager.archivePath);
  OpenPage();

  // The wording is spelled out here rather than taken from the message constants, so the test
  // fixes the exact text.
  const std::string alreadyMonitored = "Path:\"%s\" has already been monitored.";
  const struct {
    bool folder;
    std::string path;
    std::string text;
  } cases[] = {
      {false, Path("system/file.txt"), msg::kProtectedFile},
      {true, Path("system/dir"), msg::kProtectedFolder},
      {true, Path("listed"), msg::FormatText(alreadyMonitored.c_str(), {Path("listed")})},
      {true, Path("listed/sub"), msg::FormatText(alreadyMonitored.c_str(), {Path("listed/sub")})},
      {false, Path("listed/a.txt"), msg::FormatText(alreadyMonitored.c_str(), {Path("listed/a.txt")})},
      {true, Path("around"), msg::FormatText(alreadyMonitored.c_str(), {Path("around")})},
      {false, Path("old.txt.dfc"), msg::FormatText(msg::kAlreadyEncrypted, {Path("old.txt.dfc")})},
      {false, Path("link.txt"), msg::FormatText(msg::kNotFileOrFolder, {Path("link.txt")})},
  };
  // The refusals cover protected places; a monitored folder, a folder below it and a file inside
  // it; a folder that contains a monitored file; an encrypted file; and a link.
  for (const auto& [folder, path, text] : cases) {
    SCOPED_TRACE(path);
    StrictQuestions script;
    if (folder)
      script.Folder(Q(path));
    else
      script.OpenFile(Q(path));
    script.Message(IDOK);
    Click(folder ? kAddFolderButton : kAddFileButton);
    // Exactly two questions, the path and the warning, show that no password was asked.
    ASSERT_EQ(script.asked().size(), 2u);
    ExpectMessage(script.asked()[1], text.c_str(), MI_WARNING);
  }
  EXPECT_EQ(List().GetItemCount(), 2);
  EXPECT_EQ(ReadBytes(manager.archivePath), archive);
}

TEST_F(EncryptorDlgTest, CancellingAQuestionOfAnAddChangesNothing) {
  WriteBytes(Path("plain.txt"), "plain");
  OpenPage();
  StrictQuestions script;
  // The script answers three adds in turn: the file dialog is cancelled, the folder dialog is
  // cancelled, and a chosen file's password question is cancelled.
  script.Cancel(QuestionKind::kOpenFile).Cancel(QuestionKind::kFolder);
  script.OpenFile(Q(Path("plain.txt"))).Cancel(QuestionKind::kPassword);
  Click(kAddFileButton);
  Click(kAddFolderButton);
  Click(kAddFileButton);
  EXPECT_EQ(script.asked().size(), 4u);
  EXPECT_EQ(ItemCount(), 0u);
  EXPECT_EQ(List().GetItemCount(), 0);
  // No add got past its questions, so the archive file was never created.
  EXPECT_FALSE(Exists(manager.archivePath)) << "nothing was saved";
  EXPECT_EQ(ReadBytes(Path("plain.txt")), "plain");
}

TEST_F(EncryptorDlgTest, TheItemCommandsNeedASelectedItemAndItsPassword) {
  const uint32_t id = EncryptedFolder("docs");
  OpenPage();
  // With no row selected, each item command gives only the tip.
  for (int button : {kRemoveButton, kEncryptButton, kDecryptButton}) {
    StrictQuestions script;
    script.Message(IDOK);
    Click(button);
    ASSERT_EQ(script.asked().size(), 1u);
    ExpectMessage(script.asked()[0], "Please select a item.", MI_TIP);
  }
  Select(id);
  for (int button : {kRemoveButton, kDecryptButton}) {
    StrictQuestions script;
    // The answers span two clicks: a wrong password and OK to its error on the first click, then a
    // cancelled password question on the second click.
    script.Password(QStringLiteral("secret-2")).Message(IDOK).Cancel(QuestionKind::kPassword);
    Click(button);
    ASSERT_EQ(script.asked().size(), 2u);
    EXPECT_FALSE(script.asked()[0].confirm) << "an item's password is typed once";
    ExpectMessage(script.asked()[1], "Incorrect password.", MI_ERROR);
    Click(button);  // cancelled: nothing more is asked
  }
  EXPECT_EQ(ItemCount(), 1u);
  // Neither command changed anything: the item is still stored and its files are still encrypted.
  EXPECT_TRUE(Exists(Path("docs/a.txt.dfc")));
}

TEST_F(EncryptorDlgTest, RemoveAsksToDecryptOnlyWhileTheItemHasEncryptedFiles) {
  WriteBytes(Path("plain.txt"), "plain");
  const uint32_t plain = *AddMonitorItem(manager, Path("plain.txt"), "secret-1");
  const uint32_t keep = EncryptedFolder("keep");
  const uint32_t cancel = EncryptedFolder("cancel");
  const uint32_t decrypt = EncryptedFolder("decrypt");
  const std::string a = Content(70000, 'a');
  OpenPage();

  StrictQuestions script;
  // The plain item has no encrypted files, so only its password is asked before it goes. Each
  // encrypted item then gets the Yes/No/Cancel decrypt question, which makes seven questions in
  // all; question 2 is the keep item's.
  script.Password(kPassword);                               // plain: no question
  script.Password(kPassword).Message(IDNO);                 // keep
  // Cancel on the decrypt question keeps the item, which is why only this one is left listed.
  script.Password(kPassword).Cancel(QuestionKind::kMessage);  // cancel
  script.Password(kPassword).Message(IDYES);                // decrypt
  for (uint32_t id : {plain, keep, cancel, decrypt}) {
    Select(id);
    Click(kRemoveButton);
  }
  ASSERT_EQ(script.asked().size(), 7u);
  EXPECT_EQ(script.asked()[2].text, Q(msg::kDecryptQuestion));
  EXPECT_EQ(script.asked()[2].icon, MI_ASK);
  EXPECT_EQ(script.asked()[2].buttons, MB_YESNOCANCEL);

  EXPECT_EQ(RowIds(), (std::vector<uint32_t>{cancel}));
  EXPECT_EQ(ReadBytes(Path("plain.txt")), "plain");
  // No removes the item but leaves its files encrypted.
  EXPECT_TRUE(Exists(Path("keep/a.txt.dfc"))) << "No leaves the encrypted files";
  EXPECT_TRUE(Exists(Path("cancel/a.txt.dfc")));
  EXPECT_TRUE(ReadBytes(Path("decrypt/a.txt")) == a);
  EXPECT_FALSE(Exists(Path("decrypt/a.txt.dfc")));
  ASSERT_EQ(LoadArchive(manager), ArchiveLoad::kComplete);
  // After reloading from disk, only the cancelled item remains.
  EXPECT_EQ(ItemCount(), 1u) << "the archive was saved after each removal";
}

// A decryption that leaves encrypted files behind keeps the item and its
// password, so the files stay reachable.
TEST_F(EncryptorDlgTest, RemoveKeepsAnItemWhoseDecryptionFailed) {
  const uint32_t id = EncryptedFolder("docs");
  // Writes under docs are made to fail, so the decryption answered Yes leaves encrypted files
  // behind.
  faults.FailWritesAfter(Path("docs"), 0);
  OpenPage();
  Select(id);
  {
    StrictQuestions script;
    script.Password(kPassword).Message(IDYES).Message(IDOK);
    Click(kRemoveButton);
    ASSERT_EQ(script.asked().size(), 3u);
    // The third question is the warning that the item was kept encrypted.
    ExpectMessage(script.asked()[2], msg::kItemKeptEncrypted, MI_WARNING);
  }
  EXPECT_EQ(RowIds(), (std::vector<uint32_t>{id}));
  // The stored password still opens the kept item.
  EXPECT_TRUE(CheckItemPassword(manager, id, kPassword.toStdString()));
  EXPECT_TRUE(Exists(Path("docs/a.txt.dfc")));

  // With the faults cleared, the same Remove decrypts the item fully and takes it off the list.
  faults.Reset();
  StrictQuestions script;
  script.Password(kPassword).Message(IDYES);
  Select(id);
  Click(kRemoveButton);
  EXPECT_EQ(List().GetItemCount(), 0);
  EXPECT_TRUE(ReadBytes(Path("docs/a.txt")) == Content(70000, 'a'));
}

// Dropped paths take the add flow of the buttons, one item each; the
// protected ones give one warning for the whole drop.
TEST_F(EncryptorDlgTest, DroppedPathsAreAddedOneByOneAndProtectedOnesWarnedOnce) {
  MakeFolder("listed");
  AddMonitorItem(manager, Path("listed"), "secret-1");
  WriteBytes(Path("new.txt"), "new");
  MakeFolder("newdir");
  OpenPage();
  {
    StrictQuestions script;
    // The single protected warning comes first, even though system/dir was dropped after new.txt.
    // The page sorts protected paths out of a drop before it adds any of the others, then asks for
    // each remaining path in drop order.
    script.Message(IDOK).Password(kPassword).Message(IDOK).Password(QStringLiteral("other-22"));
    Drop({Path("system/file.txt"), Path("new.txt"), Path("system/dir"), Path("listed/sub"), Path("newdir")});
    ASSERT_EQ(script.asked().size(), 4u);
    ExpectMessage(script.asked()[0], msg::kProtectedItems, MI_WARNING);
    EXPECT_TRUE(script.asked()[1].confirm);
    ExpectMessage(script.asked()[2], msg::FormatText(msg::kAlreadyMonitored, {Path("listed/sub")}).c_str(),
                  MI_WARNING);
  }
  EXPECT_TRUE(Exists(Path("new.txt.dfc")));
  EXPECT_TRUE(Exists(Path("newdir/a.txt.dfc")));
  // The listed folder plus the two new items make three rows.
  EXPECT_EQ(List().GetItemCount(), 3);

  StrictQuestions script;
  script.Message(IDOK);
  // The same protected file dropped twice gets the single-file wording, so the duplicate counts
  // once.
  Drop({Path("system/file.txt"), Path("system/file.txt")});
  ASSERT_EQ(script.asked().size(), 1u);
  ExpectMessage(script.asked()[0], msg::kProtectedFile, MI_WARNING);
}

// An archive that loaded damaged may not be saved over: the page says so
// before it asks anything, and adds or removes nothing.
TEST_F(EncryptorDlgTest, AListThatLoadedDamagedIsNotChanged) {
  WriteBytes(Path("plain.txt"), "plain");
  const uint32_t id = *AddMonitorItem(manager, Path("plain.txt"), "secret-1");
  std::string archive = ReadBytes(manager.archivePath);
  // Only the record count is changed, so the load reports the archive as incomplete rather than
  // failing.
  archive[0] = 2;  // promises a second record that is not there
  WriteBytes(manager.archivePath, archive);
  ASSERT_EQ(LoadArchive(manager), ArchiveLoad::kIncomplete);
  OpenPage();

  const std::string text = msg::FormatText(msg::kArchiveNotChangeable, {manager.archivePath});
  StrictQuestions script;
  script.Message(IDOK).Message(IDOK).Message(IDOK);
  // Add File, a drop and Remove each stop at the same error, and no file dialog or password is
  // asked first.
  Click(kAddFileButton);
  Drop({Path("plain.txt")});
  Select(id);
  Click(kRemoveButton);
  ASSERT_EQ(script.asked().size(), 3u);
  for (const Question& question : script.asked()) ExpectMessage(question, text.c_str(), MI_ERROR);
  // The damaged archive is left byte for byte as it was.
  EXPECT_EQ(ReadBytes(manager.archivePath), archive);
  EXPECT_EQ(ItemCount(), 1u);
}

// What cannot be stored is told, and nothing is encrypted for an item the
// list on disk would not know.
TEST_F(EncryptorDlgTest, AnItemThatCannotBeStoredIsNotAddedNorEncrypted) {
  WriteBytes(Path("plain.txt"), "plain");
  OpenPage();
  const struct {
    bool failSave;
    QString password;
    std::string text;
    int icon;
  } cases[] = {
      {true, kPassword, msg::FormatText(msg::kItemNotAdded, {manager.archivePath}), MI_ERROR},
      {false, QStringLiteral("seventeen-bytes-x"), msg::kPasswordTooLong, MI_WARNING},
  };
  for (const auto& [failSave, password, text, icon] : cases) {
    SCOPED_TRACE(text);
    if (failSave) faults.FailOpen(manager.appDataFolder, FsError::kNoSpace);
    StrictQuestions script;
    script.OpenFile(Q(Path("plain.txt"))).Password(password).Message(IDOK);
    Click(kAddFileButton);
    // The faults are cleared right after the click, so the next case and teardown run without
    // them.
    faults.Reset();
    ASSERT_EQ(script.asked().size(), 3u);
    ExpectMessage(script.asked()[2], text.c_str(), icon);
    EXPECT_EQ(ItemCount(), 0u);
    EXPECT_EQ(List().GetItemCount(), 0);
    // Neither refusal encrypted the chosen file.
    EXPECT_EQ(ReadBytes(Path("plain.txt")), "plain");
  }
}

}  // namespace
}  // namespace nv
