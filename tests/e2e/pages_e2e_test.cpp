// The four function pages in one real window on the X server, as the main
// window will hold them: driven by mouse clicks, every question answered by a
// strict script, every job run under the real progress dialog and its timer,
// the Locker page's volume an image file served by the fake udisks2 on a
// private bus. The cases share the window and run in order; each works on
// files of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/backup_dlg.h"
#include "app/device_watcher.h"
#include "app/encryptor_dlg.h"
#include "app/locker_dlg.h"
#include "app/page_support.h"
#include "app/shredder_dlg.h"
#include "core/core_manager.h"
#include "core/messages.h"
#include "crypt/archive.h"
#include "platform/device_monitor.h"
#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/usb_discovery.h"
#include "platform/volume_udisks.h"
#include "runner/file_processor_dlg.h"
#include "runner/log_dlg.h"
#include "skin/message_box.h"
#include "skin/zy_dialog.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"
#include "tests/locker/fake_sysfs.h"
#include "tests/locker/private_bus.h"
#include "tests/platform/file_bytes.h"
#include "tests/platform/temp_dir.h"
#include "tests/skin/strict_questions.h"
#include "tests/support/fault_env.h"

namespace nv {
namespace {

using test::StrictQuestions;
using testing::Exists;
using testing::ReadBytes;
using testing::WriteBytes;

const QString kPassword = QStringLiteral("e2e-secret-7");
constexpr char kUsbPort[] = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
constexpr unsigned kSector = 512;
// How long a modal run or a device notice may take before the test fails.
constexpr int kModalBoundMs = 120000;
constexpr int kNoticeBoundMs = 10000;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Bytes that differ from file to file and do not compress.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

using Tree = std::map<std::string, std::string>;

// A folder of files of several sizes, one empty, two levels deep, one name
// outside ASCII.
Tree SampleTree(unsigned seed) {
  return {{"a.txt", RandomBytes(300000, seed)},
          {"sub/b.bin", RandomBytes(1500000, seed + 1)},
          {"sub/deeper/empty", ""},
          {"sub/n\xC3\xA4me with spaces.doc", RandomBytes(4097, seed + 2)}};
}

void Plant(const std::string& root, const Tree& tree) {
  for (const auto& [relative, bytes] : tree) WriteBytes(root + "/" + relative, bytes);
}

// Every regular file below root, by its path relative to root; links are not
// followed.
Tree ReadTree(const std::string& root) {
  Tree tree;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && !it->is_symlink())
      tree[std::filesystem::relative(it->path(), root).string()] = ReadBytes(it->path().string());
  }
  return tree;
}

// The names of a tree.
std::vector<std::string> Names(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& entry : tree) names.push_back(entry.first);
  return names;
}

// Moves the pointer to the point of the widget and clicks there, through its
// window as the window system delivers them: to whatever lies there, the
// control the pointer was over before seeing it leave.
void ClickAt(const QWidget& widget, const QPoint& point) {
  QWidget* window = widget.window();
  ASSERT_NE(window->windowHandle(), nullptr);
  const QPoint inWindow = widget.mapTo(window, point);
  QTest::mouseMove(window->windowHandle(), inWindow);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
}

void ClickOn(const QWidget* control) {
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->isVisible());
  ClickAt(*control, control->rect().center());
}

// Clicks the row whose column shows text.
void ClickRow(const CZyListCtrl& list, int column, const QString& text) {
  for (int row = 0; row < list.GetItemCount(); ++row) {
    if (list.GetItemText(row, column) != text) continue;
    ClickAt(*list.viewport(), list.visualRect(list.model()->index(row, column)).center());
    return;
  }
  ADD_FAILURE() << "no row shows " << text.toStdString();
}

// Holds the jobs' workers at their first file operation while it is closed,
// so a job, however fast, still runs when its progress dialog reaches the
// screen. The interface thread is never held; a worker waits 30 s at most.
class WorkerGate {
 public:
  explicit WorkerGate(FaultEnv& env) : interfaceThread_(std::this_thread::get_id()) {
    env.SetHook([this](FaultEnv::Op, const std::string&) {
      if (std::this_thread::get_id() != interfaceThread_) Wait();
    });
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }

  const std::thread::id interfaceThread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

// Watches the modal windows opened while it lives. The workers wait at the
// gate until a progress dialog is on the screen; the watch notes each such
// dialog by its operation and lets its job go on. A modal window still open
// after the bound is ended and fails the test, so a hang does not block the
// run.
class ModalWatch {
 public:
  explicit ModalWatch(WorkerGate& gate) : gate_(gate) {
    gate_.Close();
    clock_.start();
    QObject::connect(&poll_, &QTimer::timeout, [this] { Look(); });
    poll_.start(2);
  }
  ~ModalWatch() { gate_.Open(); }

  // The operations of the progress dialogs seen on the screen, in order.
  const std::vector<OperationKind>& shown() const { return shown_; }

 private:
  void Look() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (clock_.elapsed() > kModalBoundMs) {
      ADD_FAILURE() << "a modal window did not close: " << dialog->metaObject()->className();
      gate_.Open();
      dialog->done(-2);
      return;
    }
    auto* progress = qobject_cast<CFileProcessorDlg*>(dialog);
    if (!progress || progress == last_) return;
    const QWindow* window = progress->windowHandle();
    if (progress->isVisible() && window && window->isExposed()) {
      last_ = progress;
      shown_.push_back(progress->kind());
      gate_.Open();
    }
  }

  WorkerGate& gate_;
  QTimer poll_;
  QElapsedTimer clock_;
  const CFileProcessorDlg* last_ = nullptr;
  std::vector<OperationKind> shown_;
};

// Waits through the event loop until done() holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, int boundMs = kNoticeBoundMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < boundMs) QTest::qWait(10);
  return done();
}

// What the cases share: a manager whose data folder and files lie in a
// scratch folder, reached through a fault-injecting Env that injects nothing
// and only holds the workers at the gate; the private bus with the fake
// udisks2 serving one FAT image as /dev/sdb1 of a fake sysfs tree; and the
// host window with the four pages.
class Session {
 public:
  Session() {
    // The Shredder's storage notice depends on the machine's disks; these
    // runs are about the pages, so every path's storage is left unknown.
    env_.SetStorageTraits("", StorageTraits{});
    folders_.localAppData = Path("appdata");
    manager_.Init();
    LoadArchive(manager_);
    if (!MakeVolume()) return;

    std::ofstream(partitions_) << "major minor  #blocks  name\n\n   8        0  500118192 sda\n";
    watcher_ = std::make_unique<DeviceWatcher>(DeviceMonitor::WatchPartitions(partitions_, 20));
    if (!watcher_->isWatching()) {
      problem_ = "the partitions table cannot be watched";
      return;
    }
    BuildHost();
    if (!QTest::qWaitForWindowExposed(host_.get())) problem_ = "the window was never shown on the screen";
  }
  ~Session() {
    DestroyLogWindow();
    host_.reset();
  }

  const std::string& problem() const { return problem_; }
  std::string Path(const std::string& relative) const { return dir_.path() + "/" + relative; }
  WorkerGate& gate() { return gate_; }
  QWidget& host() { return *host_; }
  CEncryptorDlg& encryptor() { return *encryptor_; }
  CShredderDlg& shredder() { return *shredder_; }
  CBackupDlg& backup() { return *backup_; }
  CLockerDlg& locker() { return *locker_; }
  const std::string& image() const { return image_; }
  std::string node() const { return Path("dev/sdb1"); }
  const test::FakeUDisks& udisks() const { return *udisks_; }

  // Plugs the USB stick: its disk appears in sysfs and in the partitions
  // table the watcher compares.
  void PlugStick() {
    sysfs_.Add({"sdb", kUsbPort, "1", "2048", "0", {"sdb1"}});
    std::ofstream(partitions_, std::ios::app) << "   8       16       1024 sdb\n   8       17       1024 sdb1\n";
  }

 private:
  // The stick's one volume: a FAT image the fake service opens for its node.
  bool MakeVolume() {
    if (bus_.address().empty()) {
      problem_ = "dbus-daemon did not start";
      return false;
    }
    image_ = Path("stick.img");
    const std::string mkfs = "mkfs.vfat -C -n STICK " + image_ + " 1024 >/dev/null 2>&1";
    if (std::system(mkfs.c_str()) != 0) {
      problem_ = "mkfs.vfat failed";
      return false;
    }
    test::FakeUDisksSetup setup;
    setup.devices.push_back({node(), image_, {}});
    udisks_ = std::make_unique<test::FakeUDisks>(bus_, setup);
    if (!udisks_->ready()) {
      problem_ = "the fake udisks2 did not start";
      return false;
    }
    return true;
  }

  // The pages two by two, in the order of the main window's buttons, each
  // at its template's size.
  void BuildHost() {
    host_ = std::make_unique<QWidget>();
    host_->setWindowTitle(QStringLiteral("Norvane pages"));
    encryptor_ = new CEncryptorDlg(manager_, host_.get());
    shredder_ = new CShredderDlg(manager_, host_.get());
    backup_ = new CBackupDlg(manager_, host_.get());
    UsbDiscoverySource source;
    source.sysRoot = sysfs_.root();
    source.devRoot = Path("dev");
    // As libblkid would read it from the device: the image's label, none
    // once its boot sector is enciphered.
    source.readLabel = [this](const std::string& node, uint32_t, uint32_t) {
      return node == this->node() ? ProbeVolumeLabel(image_) : std::string();
    };
    UDisksOptions options;
    options.busAddress = bus_.address();
    locker_ = new CLockerDlg(manager_, std::make_unique<DesktopVolumeProvider>(options), source, host_.get());
    QObject::connect(watcher_.get(), &DeviceWatcher::devicesChanged, locker_, &CLockerDlg::RefreshVolumes);

    const std::vector<CFunctionDlg*> pages = {encryptor_, shredder_, backup_, locker_};
    QSize pageSize;
    for (size_t i = 0; i < pages.size(); ++i) {
      if (!pages[i]->Create()) problem_ = "a page could not be built";
      pageSize = pages[i]->size();
      pages[i]->move(static_cast<int>(i % 2) * pageSize.width(), static_cast<int>(i / 2) * pageSize.height());
    }
    host_->setFixedSize(2 * pageSize.width(), 2 * pageSize.height());
    host_->move(0, 0);
    host_->show();
  }

  std::string problem_;
  testing::TempDir dir_;
  SpecialFolders folders_ = GetSpecialFolders();
  FaultEnv env_{Env::Default()};
  WorkerGate gate_{env_};
  CCoreManager manager_{&env_, folders_};
  test::PrivateBus bus_;
  test::FakeSysfs sysfs_;
  std::unique_ptr<test::FakeUDisks> udisks_;
  std::string image_;
  std::string partitions_ = Path("partitions");
  std::unique_ptr<DeviceWatcher> watcher_;
  std::unique_ptr<QWidget> host_;
  CEncryptorDlg* encryptor_ = nullptr;
  CShredderDlg* shredder_ = nullptr;
  CBackupDlg* backup_ = nullptr;
  CLockerDlg* locker_ = nullptr;
};

class PagesEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ResetPageStates();
    session_ = std::make_unique<Session>();
  }
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the test runs on a real X server";
    ASSERT_TRUE(session_->problem().empty()) << session_->problem();
  }

  static Session& S() { return *session_; }
  static std::string Path(const std::string& relative) { return session_->Path(relative); }
  static void Click(const CZyDialogEx& page, int id) { ClickOn(page.GetDlgItem(id)); }

  static inline std::unique_ptr<Session> session_;
};

TEST_F(PagesEndToEnd, EncryptorEncryptsAnAddedFolderAndDecryptsItBackByteForByte) {
  const std::string folder = Path("docs");
  const Tree original = SampleTree(1);
  Plant(folder, original);
  CEncryptorDlg& page = S().encryptor();
  const auto& list = *page.Item<CZyListCtrl>(encryptor_page::kList);
  {
    StrictQuestions script;
    script.Folder(Q(folder)).Password(kPassword);
    ModalWatch watch(S().gate());
    Click(page, encryptor_page::kAddFolderButton);
    ASSERT_EQ(script.asked().size(), 2u);
    EXPECT_TRUE(script.asked()[1].confirm) << "a new password is typed twice";
    EXPECT_EQ(watch.shown(), std::vector<OperationKind>{OP_ENCRYPT});
  }
  std::vector<std::string> encryptedNames;
  for (const std::string& name : Names(original)) encryptedNames.push_back(name + ".dfc");
  std::sort(encryptedNames.begin(), encryptedNames.end());
  const Tree encrypted = ReadTree(folder);
  ASSERT_EQ(Names(encrypted), encryptedNames) << "every file, and nothing else, is encrypted";
  EXPECT_EQ(encrypted.at("a.txt.dfc").find(original.at("a.txt").substr(0, 64)), std::string::npos);
  ASSERT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemText(0, CEncryptorDlg::kPathColumn), Q(folder));

  {
    StrictQuestions script;
    script.Password(kPassword);
    ClickRow(list, CEncryptorDlg::kPathColumn, Q(folder));
    ModalWatch watch(S().gate());
    Click(page, encryptor_page::kDecryptButton);
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_FALSE(script.asked()[0].confirm) << "an item's password is typed once";
    EXPECT_EQ(watch.shown(), std::vector<OperationKind>{OP_DECRYPT});
  }
  EXPECT_TRUE(ReadTree(folder) == original) << "the files are back byte for byte";
  EXPECT_EQ(list.GetItemCount(), 1) << "the folder stays monitored";
}

TEST_F(PagesEndToEnd, ShredderShredsTheSelectedFileAndLeavesItsNeighbour) {
  const std::string doomed = Path("shred/doomed.bin");
  const std::string neighbour = Path("shred/neighbour.bin");
  WriteBytes(doomed, RandomBytes(200000, 7));
  WriteBytes(neighbour, RandomBytes(1000, 8));
  CShredderDlg& page = S().shredder();
  {
    StrictQuestions script;
    script.OpenFiles({Q(doomed)});
    Click(page, shredder_page::kAddFilesButton);
  }
  ASSERT_EQ(page.List()->GetItemCount(), 1);
  ClickRow(*page.List(), 1, Q(doomed));
  {
    StrictQuestions script;
    script.Message(IDYES);
    ModalWatch watch(S().gate());
    Click(page, shredder_page::kShredButton);
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].text, QString::fromUtf8(msg::kShredQuestion));
    EXPECT_EQ(script.asked()[0].buttons, MB_YESNO);
    EXPECT_EQ(watch.shown(), std::vector<OperationKind>{OP_SHRED});
  }
  EXPECT_FALSE(Exists(doomed));
  EXPECT_TRUE(ReadBytes(neighbour) == RandomBytes(1000, 8));
  EXPECT_EQ(page.List()->GetItemCount(), 0) << "the shredded file leaves the list";
}

TEST_F(PagesEndToEnd, BackupWritesAnImageOfAFolderAndRecoversItByteForByte) {
  const std::string folder = Path("photos");
  const Tree original = SampleTree(20);
  Plant(folder, original);
  std::filesystem::create_directory(Path("images"));
  CBackupDlg& page = S().backup();
  {
    StrictQuestions script;
    script.Folder(Q(folder));
    Click(page, backup_page::kAddFolderButton);
  }
  Click(page, backup_page::kSelectAllButton);
  ASSERT_EQ(page.SelectedIds().size(), 1u);
  {
    StrictQuestions script;
    script.Message(IDYES).SaveFile(Q(Path("images/week"))).Password(kPassword);
    ModalWatch watch(S().gate());
    Click(page, backup_page::kBackupButton);
    EXPECT_EQ(watch.shown(), std::vector<OperationKind>{OP_BACKUP});
  }
  const std::string image = Path("images/week.dfi");
  ASSERT_TRUE(Exists(image));
  EXPECT_EQ(ReadBytes(image).find(original.at("a.txt").substr(0, 64)), std::string::npos)
      << "the image holds no plain bytes";

  // The destination is missing; its parent is there.
  const std::string destination = Path("restored");
  {
    StrictQuestions script;
    script.OpenFile(Q(image)).Folder(Q(destination)).Password(kPassword);
    Click(page, backup_page::kBrowseImageButton);
    Click(page, backup_page::kBrowseDestinationButton);
    EXPECT_EQ(page.ImageEdit()->text(), Q(image));
    EXPECT_EQ(page.DestinationEdit()->text(), Q(destination));
    ModalWatch watch(S().gate());
    Click(page, backup_page::kRecoverButton);
    EXPECT_EQ(watch.shown(), std::vector<OperationKind>{OP_RECOVERY});
  }
  EXPECT_TRUE(ReadTree(destination + "/photos") == original) << "the files are back byte for byte";
  EXPECT_TRUE(ReadTree(folder) == original) << "the backup left its sources as they were";
}

TEST_F(PagesEndToEnd, LockerLocksAndUnlocksAPluggedStickThroughUDisks) {
  CLockerDlg& page = S().locker();
  auto* combo = page.Item<QComboBox>(locker_page::kVolumeCombo);
  auto* status = page.Item<CZyStringStatic>(locker_page::kStatus);
  EXPECT_EQ(status->text(), QString::fromUtf8(msg::kNoUsbDisk));
  S().PlugStick();
  ASSERT_TRUE(WaitFor([&] { return combo->count() == 1; })) << "the device notice refreshes the list";
  EXPECT_EQ(combo->itemText(0), QStringLiteral("sdb1: STICK"));
  EXPECT_EQ(status->text(), QString::fromUtf8(msg::kSelectVolume));
  const std::string original = ReadBytes(S().image());

  {
    StrictQuestions script;
    script.Password(kPassword).Message(IDOK);
    Click(page, locker_page::kLockButton);
    ASSERT_EQ(script.asked().size(), 2u);
    EXPECT_TRUE(script.asked()[0].confirm);
    EXPECT_EQ(script.asked()[1].text, QString::fromUtf8(msg::kLocked));
    EXPECT_EQ(script.asked()[1].icon, MI_OK);
  }
  const std::string locked = ReadBytes(S().image());
  ASSERT_EQ(locked.size(), original.size());
  EXPECT_NE(locked.substr(0, kSector), original.substr(0, kSector)) << "the boot sector is enciphered";
  EXPECT_EQ(ProbeVolumeLabel(S().image()), "") << "no file system shows on a locked volume";
  bool opened = false;
  for (const std::string& call : S().udisks().Calls()) opened |= call.rfind("OpenDevice " + S().node(), 0) == 0;
  EXPECT_TRUE(opened) << "the volume was opened through udisks2";

  {
    StrictQuestions script;
    script.Password(kPassword).Message(IDOK);
    Click(page, locker_page::kUnlockButton);
    ASSERT_EQ(script.asked().size(), 2u);
    EXPECT_FALSE(script.asked()[0].confirm);
    EXPECT_EQ(script.asked()[1].text, QString::fromUtf8(msg::kUnlocked));
    EXPECT_EQ(script.asked()[1].icon, MI_OK);
  }
  EXPECT_TRUE(ReadBytes(S().image()) == original) << "the volume is back byte for byte";
}

// The X server shows what the pages paint: the screen's picture of the window
// is the window's own rendering. The picture is kept in the test's folder.
TEST_F(PagesEndToEnd, TheScreenShowsTheFourPages) {
  QWidget& host = S().host();
  // The pointer rests on a free spot of the Locker page, so no button is
  // hovered and no tooltip covers the pages.
  const CLockerDlg& locker = S().locker();
  QTest::mouseMove(host.windowHandle(), locker.mapTo(&host, QPoint(20, locker.height() - 20)));
  QToolTip::hideText();
  QTest::qWait(100);
  const QImage onScreen = host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(onScreen.isNull());
  EXPECT_TRUE(onScreen.save(QStringLiteral("pages.png")));
  const QImage rendered = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(onScreen.size(), rendered.size());
  EXPECT_TRUE(onScreen == rendered) << "the screen differs from the window's own rendering";
}

}  // namespace
}  // namespace nv
