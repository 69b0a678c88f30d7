// What the tests of the main window and the shell share: skin images of known
// sizes, a manager's folders in a scratch folder over the fault-injecting
// Env, and a Locker page that finds its USB volumes in a fake sysfs tree and
// opens none.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <memory>
#include <string>

#include "app/page_support.h"
#include "app/product_dlg.h"
#include "platform/device_monitor.h"
#include "platform/known_folders.h"
#include "platform/volume.h"
#include "tests/locker/fake_sysfs.h"
#include "tests/platform/temp_dir.h"
#include "tests/runner/runner_fixture.h"
#include "tests/skin/test_skin.h"
#include "tests/support/fault_env.h"

namespace nv::test {

// Sizes of the skin images the placement depends on.
inline constexpr QSize kMainBackgroundSize(750, 500);
inline constexpr QSize kMinimizeSize(20, 20);
inline constexpr QSize kSeparatorSize(2, 20);
inline constexpr QSize kAboutSize(50, 16);
inline constexpr QSize kHelpSize(30, 16);
inline constexpr QSize kPageSize(540, 390);
inline constexpr QSize kNavigationSize(150, 40);

class NoVolumes : public VolumeProvider {
 public:
  std::unique_ptr<Volume> Open(const std::string&, VolumeShare, VolumeError* error) override {
    if (error) *error = VolumeError::kNotFound;
    return nullptr;
  }
  bool MountPoints(const std::string&, std::vector<std::string>* points) override {
    points->clear();
    return true;
  }
  bool Unmount(const std::string&, const std::string&, VolumeError*) override { return false; }
};

// A device monitor that never has a notice; tests emit the watcher's signal.
class NoNotices : public DeviceMonitor {
 public:
  NoNotices() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~NoNotices() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int Fd() const override { return fds_[0]; }
  bool ReadChanges(std::vector<DeviceNotice>*) override { return true; }
  DeviceNoticeSource Source() const override { return DeviceNoticeSource::kPartitions; }

 private:
  int fds_[2] = {-1, -1};
};

class ProductTest : public ::testing::Test {
 protected:
  ProductTest() {
    using namespace skin_image;
    skin.Put(kMainBackground, kMainBackgroundSize, Qt::white);
    skin.Put(kMinimizeNormal, kMinimizeSize, Qt::gray);
    skin.Put(kCloseNormal, kMinimizeSize, Qt::gray);
    skin.Put(kMainSeparator, kSeparatorSize, Qt::black);
    skin.Put(kMainLogo, QSize(200, 60), Qt::blue);
    skin.Put(kAboutButtonNormal, kAboutSize, Qt::green);
    skin.Put(kHelpButtonNormal, kHelpSize, Qt::green);
    skin.Put(kEncryptorBackground, kPageSize, Qt::lightGray);
    for (int id : {kBackupButtonNormal, kEncryptorButtonNormal, kShredderButtonNormal, kLockerButtonNormal})
      skin.Put(id, kNavigationSize, Qt::cyan);
    locker.volumes = [] { return std::make_unique<NoVolumes>(); };
    locker.source.sysRoot = sysfs.root();
    locker.source.devRoot = dir.path() + "/dev";
    locker.source.readLabel = [](const std::string&, uint32_t, uint32_t) { return std::string(); };
    ResetPageStates();
  }
  ~ProductTest() override {
    DestroyLogWindow();
    RunDeferredDeletes();
    ResetPageStates();
  }

  // A USB stick with one volume appears in the fake sysfs tree.
  void PlugStick() { sysfs.Add({"sdb", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "1",
                                "30031872", "0", {"sdb1"}}); }

  // Runs check on the modal window that opens within the next action, then
  // closes it; fails the test when none opens.
  static void OnNextModal(std::function<void(QDialog*)> check) {
    QTimer::singleShot(0, [check = std::move(check)] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        ADD_FAILURE() << "no modal window opened";
        return;
      }
      check(dialog);
      dialog->done(IDOK);
    });
  }

  TestSkin skin;
  testing::TempDir dir;
  SpecialFolders folders = ScratchFolders(dir.path());
  FaultEnv faults{Env::Default()};
  FakeSysfs sysfs;
  LockerSetup locker;
};

}  // namespace nv::test
