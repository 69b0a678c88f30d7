// The Locker page on a fake sysfs tree, its volumes FAT images served by the
// fake udisks2 on a private bus, every question answered by a strict script.
#include "app/locker_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "app/device_watcher.h"
#include "core/core_manager.h"
#include "core/messages.h"
#include "platform/device_monitor.h"
#include "platform/env.h"
#include "platform/volume_udisks.h"
#include "skin/message_box.h"
#include "skin/zy_static.h"
#include "tests/locker/fake_sysfs.h"
#include "tests/locker/private_bus.h"
#include "tests/skin/strict_questions.h"
#include "tests/skin/test_skin.h"

namespace nv {
namespace {

// Two distinct sysfs device paths, so the two disks PlugDisks adds sit on different ports.
constexpr char kUsbPort[] = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
constexpr char kUsbPort2[] = "pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0";
// The password shared by the lock and unlock tests; an unlock succeeds only when it gives the same
// one.
constexpr char kPassword[] = "secret12";
// Size of the leading slice of an image that the lock test compares: locking must change the first
// kSector bytes and leave every later byte as it was.
constexpr unsigned kSector = 512;

// Reads the whole file as raw bytes, in binary mode so nothing is translated; the images are
// compared whole with these strings.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message constants are UTF-8 char arrays, so they are turned into QString before being
// compared with what the page shows.
QString Text(const char* text) { return QString::fromUtf8(text); }

class LockerDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs without a bus for the fake
    // service.
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    source_.sysRoot = sysfs_.root();
    source_.devRoot = scratch_.path() + "/dev";
    // As udev or libblkid would find it: the label of the file system on the
    // volume, none once its boot sector is enciphered.
    source_.readLabel = [this](const std::string& node, uint32_t, uint32_t) {
      // Nodes without an image, such as the whole disks, get an empty label; otherwise the label
      // is probed from the image itself, so once lock enciphers the boot sector the label is gone,
      // as the lock test sees in "sdb2: ".
      auto image = images_.find(node);
      return image == images_.end() ? std::string() : ProbeVolumeLabel(image->second);
    };
    // Every volume the tests may plug in, known to the service from the start.
    test::FakeUDisksSetup setup;
    // Each volume is a 1024-block FAT image made by mkfs.vfat with its label; a missing or failing
    // tool gives a nonzero status and stops SetUp.
    for (const auto& [name, label] : kVolumes) {
      const std::string image = scratch_.path() + "/" + name + ".img";
      const std::string command =
          "mkfs.vfat -C -n " + std::string(label) + " " + image + " 1024 >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << "mkfs.vfat (dosfstools) is needed";
      // images_ maps the device node under the fake dev root to its image file; readLabel and
      // Image() both look up through it.
      images_[Node(name)] = image;
      setup.devices.push_back({Node(name), image, {}});
    }
    // auth_ is read here, so a subclass must set it before calling this SetUp, as
    // LockerDlgRefusedTest does.
    setup.auth = auth_;
    udisks_ = std::make_unique<test::FakeUDisks>(bus_, setup);
    ASSERT_TRUE(udisks_->ready());
  }

  std::string Node(const std::string& name) const { return source_.devRoot + "/" + name; }
  // at() throws for a name that is not one of kVolumes.
  std::string Image(const std::string& name) const { return images_.at(Node(name)); }

  // A stick with two labelled partitions, and a USB disk with one.
  void PlugDisks() {
    // sdc is added before sdb, so the sorted list in the notice test shows the page orders volumes
    // by kernel name, not by the order they were plugged.
    sysfs_.Add({"sdc", kUsbPort2, "0", "1953525168", "0", {"sdc1"}});
    sysfs_.Add({"sdb", kUsbPort, "1", "30031872", "0", {"sdb1", "sdb2"}});
  }

  // The page, built and shown, opening volumes through the service.
  std::unique_ptr<CLockerDlg> OpenPage() {
    UDisksOptions options;
    options.busAddress = bus_.address();
    auto page =
        std::make_unique<CLockerDlg>(manager_, std::make_unique<DesktopVolumeProvider>(options), source_);
    EXPECT_TRUE(page->Create());
    page->show();
    test::Settle();
    return page;
  }

  static QComboBox* Combo(const CLockerDlg& page) { return page.Item<QComboBox>(locker_page::kVolumeCombo); }
  static QString Status(const CLockerDlg& page) {
    return page.Item<CZyStringStatic>(locker_page::kStatus)->text();
  }
  static QStringList Entries(const CLockerDlg& page) {
    QStringList entries;
    for (int i = 0; i < Combo(page)->count(); ++i) entries << Combo(page)->itemText(i);
    return entries;
  }
  static void Click(const CLockerDlg& page, int id) { page.Item<QPushButton>(id)->click(); }

  // Presses the button with the answers given, and returns what was asked.
  template <typename Answers>
  static std::vector<Question> Press(const CLockerDlg& page, int button, Answers answers) {
    // A fresh script for each press, so the answers given apply to this press only; the questions
    // come back in the order they were asked.
    test::StrictQuestions script;
    answers(script);
    Click(page, button);
    return script.asked();
  }

  static void ExpectMessage(const Question& asked, const char* text, int icon) {
    EXPECT_EQ(asked.kind, QuestionKind::kMessage);
    EXPECT_EQ(asked.text, Text(text));
    EXPECT_EQ(asked.icon, icon);
    EXPECT_EQ(asked.buttons, MB_OK);
  }

  // Node name and label of each volume SetUp makes; the combo shows them as "name: label".
  static constexpr std::pair<const char*, const char*> kVolumes[] = {
      {"sdb1", "STICK"}, {"sdb2", "DATA"}, {"sdc1", "BACKUP"}};

  // Handed to the fake service; "allow" lets volumes be opened, while LockerDlgRefusedTest sets
  // "deny" so that none can be.
  std::string auth_ = "allow";
  test::TestSkin skin_;
  // Members are destroyed in reverse order, so udisks_ goes before the bus it serves, and folders_
  // is built before manager_, which takes it.
  test::PrivateBus bus_;
  test::ScratchFolder scratch_;
  test::FakeSysfs sysfs_;
  UsbDiscoverySource source_;
  std::map<std::string, std::string> images_;
  std::unique_ptr<test::FakeUDisks> udisks_;
  SpecialFolders folders_;
  CCoreManager manager_{Env::Default(), folders_};
};

TEST_F(LockerDlgTest, WithoutVolumesTheListIsEmptyAndBothButtonsRefuse) {
  auto page = OpenPage();
  EXPECT_EQ(Combo(*page)->count(), 0);
  EXPECT_EQ(Combo(*page)->currentIndex(), -1);
  EXPECT_EQ(Status(*page), Text(msg::kNoUsbDisk));

  // With no volume, each button gives one tip and asks for no password.
  auto lock = Press(*page, locker_page::kLockButton, [](auto& script) { script.Message(IDOK); });
  ASSERT_EQ(lock.size(), 1u);
  ExpectMessage(lock[0], msg::kSelectUnlockedVolume, MI_TIP);
  auto unlock = Press(*page, locker_page::kUnlockButton, [](auto& script) { script.Message(IDOK); });
  ASSERT_EQ(unlock.size(), 1u);
  ExpectMessage(unlock[0], msg::kSelectLockedVolume, MI_TIP);

  EXPECT_EQ(page->Item<QPushButton>(locker_page::kLockButton)->toolTip(), "Lock the selected volumn");
  EXPECT_EQ(page->Item<QPushButton>(locker_page::kUnlockButton)->toolTip(), "Unlock the selected volumn");
  const auto* description = page->Item<CZyStringStatic>(locker_page::kDescription);
  EXPECT_EQ(description->font().pixelSize(), 12);
  EXPECT_EQ(description->palette().color(QPalette::WindowText), QColor(0x33, 0x33, 0x33));
}

TEST_F(LockerDlgTest, ADeviceNoticeListsTheVolumesInKernelNameOrderAndSelectsTheFirst) {
  const std::string partitions = scratch_.path() + "/partitions";
  std::ofstream(partitions) << "major minor  #blocks  name\n\n   8        0  500118192 sda\n";
  // The watcher watches a file laid out like /proc/partitions; a change to it fires
  // devicesChanged, which is wired to RefreshVolumes below.
  DeviceWatcher watcher(DeviceMonitor::WatchPartitions(partitions, 10));
  ASSERT_TRUE(watcher.isWatching());
  auto page = OpenPage();
  QObject::connect(&watcher, &DeviceWatcher::devicesChanged, page.get(), &CLockerDlg::RefreshVolumes);
  ASSERT_EQ(Combo(*page)->count(), 0);

  PlugDisks();
  // Only sdb and sdb1 are appended, yet all three volumes get listed: the list comes from the fake
  // sysfs tree, and the file only triggers the refresh.
  std::ofstream(partitions, std::ios::app) << "   8       16   15015936 sdb\n   8       17    7507968 sdb1\n";
  // Waits up to 10 s, 10 ms at a time, for the notice to reach the page.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Combo(*page)->count() == 0 && std::chrono::steady_clock::now() < deadline) QTest::qWait(10);

  EXPECT_EQ(Entries(*page), (QStringList{"sdb1: STICK", "sdb2: DATA", "sdc1: BACKUP"}));
  EXPECT_EQ(page->volumeRoots(), (std::vector<std::string>{Node("sdb1"), Node("sdb2"), Node("sdc1")}));
  EXPECT_EQ(Combo(*page)->currentIndex(), 0);
  EXPECT_EQ(Status(*page), Text(msg::kSelectVolume));
}

TEST_F(LockerDlgTest, LockThenUnlockWithTheSamePasswordRestoresTheSelectedVolume) {
  PlugDisks();
  auto page = OpenPage();
  const std::string original = ReadAll(Image("sdb2"));
  const std::string untouched = ReadAll(Image("sdb1"));
  // Index 1 is sdb2 in kernel-name order; sdb1 beside it is checked to stay untouched.
  Combo(*page)->setCurrentIndex(1);

  auto lock = Press(*page, locker_page::kLockButton,
                    [](auto& script) { script.Password(kPassword).Message(IDOK); });
  ASSERT_EQ(lock.size(), 2u);
  EXPECT_EQ(lock[0].kind, QuestionKind::kPassword);
  EXPECT_TRUE(lock[0].confirm);
  ExpectMessage(lock[1], msg::kLocked, MI_OK);
  const std::string locked = ReadAll(Image("sdb2"));
  // Only the first sector changes: every byte from kSector on matches the original.
  EXPECT_NE(locked.substr(0, kSector), original.substr(0, kSector));
  EXPECT_EQ(locked.substr(kSector), original.substr(kSector));
  EXPECT_EQ(ReadAll(Image("sdb1")), untouched);
  // The list stays as it was until a notice refreshes it; then the locked
  // volume shows without its label.
  EXPECT_EQ(Combo(*page)->itemText(1), "sdb2: DATA");
  // The refresh reprobes the labels; sdb2's boot sector is now enciphered, so it shows none.
  page->RefreshVolumes();
  EXPECT_EQ(Entries(*page), (QStringList{"sdb1: STICK", "sdb2: ", "sdc1: BACKUP"}));

  // sdb2 is picked again after the refresh so that Unlock acts on it.
  Combo(*page)->setCurrentIndex(1);
  auto unlock = Press(*page, locker_page::kUnlockButton,
                      [](auto& script) { script.Password(kPassword).Message(IDOK); });
  ASSERT_EQ(unlock.size(), 2u);
  // Unlock asks for the password without confirmation, unlike Lock.
  EXPECT_FALSE(unlock[0].confirm);
  ExpectMessage(unlock[1], msg::kUnlocked, MI_OK);
  EXPECT_EQ(ReadAll(Image("sdb2")), original);
}

TEST_F(LockerDlgTest, UnlockWithAnotherPasswordFailsAndLeavesTheVolumeLocked) {
  PlugDisks();
  auto page = OpenPage();
  // No index is set, so this locks sdb1, the first entry.
  Press(*page, locker_page::kLockButton, [](auto& script) { script.Password(kPassword).Message(IDOK); });
  const std::string locked = ReadAll(Image("sdb1"));

  auto unlock = Press(*page, locker_page::kUnlockButton,
                      [](auto& script) { script.Password("other-password").Message(IDOK); });
  ASSERT_EQ(unlock.size(), 2u);
  ExpectMessage(unlock[1], msg::kUnlockFailed, MI_ERROR);
  // A wrong password leaves the image byte for byte as it was when locked.
  EXPECT_EQ(ReadAll(Image("sdb1")), locked);
  // Still locked: Lock refuses it, Unlock asks again.
  auto lock = Press(*page, locker_page::kLockButton, [](auto& script) { script.Message(IDOK); });
  ASSERT_EQ(lock.size(), 1u);
  ExpectMessage(lock[0], msg::kSelectUnlockedVolume, MI_TIP);
}

TEST_F(LockerDlgTest, ACancelledPasswordDialogChangesNothing) {
  PlugDisks();
  auto page = OpenPage();
  const std::string original = ReadAll(Image("sdb1"));
  auto cancel = [](auto& script) { script.Cancel(QuestionKind::kPassword); };

  // Cancelling ends the press after the one password question; no message follows.
  EXPECT_EQ(Press(*page, locker_page::kLockButton, cancel).size(), 1u);
  EXPECT_EQ(ReadAll(Image("sdb1")), original);

  Press(*page, locker_page::kLockButton, [](auto& script) { script.Password(kPassword).Message(IDOK); });
  const std::string locked = ReadAll(Image("sdb1"));
  EXPECT_EQ(Press(*page, locker_page::kUnlockButton, cancel).size(), 1u);
  EXPECT_EQ(ReadAll(Image("sdb1")), locked);
  // Unlocked volumes are refused by Unlock before any password is asked.
  Combo(*page)->setCurrentIndex(2);
  auto unlock = Press(*page, locker_page::kUnlockButton, [](auto& script) { script.Message(IDOK); });
  ASSERT_EQ(unlock.size(), 1u);
  ExpectMessage(unlock[0], msg::kSelectLockedVolume, MI_TIP);
}

class LockerDlgRefusedTest : public LockerDlgTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which hands auth_ to the fake service.
    auth_ = "deny";
    LockerDlgTest::SetUp();
  }
};

TEST_F(LockerDlgRefusedTest, AVolumeThatCannotBeOpenedCountsAsNotLocked) {
  PlugDisks();
  auto page = OpenPage();
  const std::string original = ReadAll(Image("sdb1"));

  // A volume the service refuses to open cannot be seen as locked, so Unlock gives its tip before
  // any password is asked.
  auto unlock = Press(*page, locker_page::kUnlockButton, [](auto& script) { script.Message(IDOK); });
  ASSERT_EQ(unlock.size(), 1u);
  ExpectMessage(unlock[0], msg::kSelectLockedVolume, MI_TIP);
  // Lock still asks for a password, then reports the failure and leaves the image unchanged.
  auto lock = Press(*page, locker_page::kLockButton,
                    [](auto& script) { script.Password(kPassword).Message(IDOK); });
  ASSERT_EQ(lock.size(), 2u);
  ExpectMessage(lock[1], msg::kLockFailed, MI_ERROR);
  EXPECT_EQ(ReadAll(Image("sdb1")), original);
}

}  // namespace
}  // namespace nv
