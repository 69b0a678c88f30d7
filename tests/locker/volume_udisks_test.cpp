// Volumes through udisks2: the client against the fake service on a private
// bus, so every call crosses a real D-Bus and the volume is the descriptor
// the service handed out.
#include "platform/volume_udisks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>

#include "locker/volume_lock.h"
#include "tests/locker/private_bus.h"

namespace nv {
namespace {

// One sector; SetUp writes four of them, and the lock test expects only the first to change.
constexpr uint32_t kSector = 512;
constexpr const char* kPassword = "secret12";

using test::FakeUDisks;
using test::FakeUDisksSetup;

// Reads the image straight from disk, past the service, to see what the locker really wrote.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Calls() rereads the service's log each time, so this sees every call answered so far.
bool HasCall(const FakeUDisks& udisks, const std::string& call) {
  const auto calls = udisks.Calls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Each test gets its own dbus-daemon and scratch folder; the fake service is started inside each
// test because each one sets it up differently.
class UDisksVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so without a bus the test stops
    // here with a clear message.
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    // Four sectors of noise whose first is a FAT16 boot sector.
    std::mt19937 random(7);
    // The generator above is seeded with a constant, so every run writes the same image and a
    // failure repeats.
    original_.resize(4 * kSector);
    for (uint8_t& b : original_) b = static_cast<uint8_t>(random());
    std::memcpy(original_.data() + 54, "FAT16   ", 8);
    original_[kSector - 2] = 0x55;
    original_[kSector - 1] = 0xAA;
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(original_.data()),
               static_cast<std::streamsize>(original_.size()));
  }

  // The service with the one device node_ backed by image_.
  FakeUDisksSetup OneDevice(std::vector<std::string> mounts = {}) const {
    FakeUDisksSetup setup;
    // Mount points given here are reported by the service for node_, and the mount test shows that
    // one is dropped once it is unmounted.
    setup.devices = {{node_, image_, std::move(mounts)}};
    return setup;
  }

  // interactive decides whether the client lets polkit ask for a password; the refusal cases test
  // it both ways.
  UDisksOptions OnBus(bool interactive = true) const {
    UDisksOptions options;
    options.busAddress = bus_.address();
    options.interactive = interactive;
    return options;
  }

  test::PrivateBus bus_;
  test::ScratchFolder scratch_;
  // The node does not exist: only the service knows it.
  const std::string node_ = scratch_.path() + "/dev/sdz1";
  const std::string image_ = scratch_.path() + "/stick.img";
  std::vector<uint8_t> original_;
};

TEST_F(UDisksVolumeTest, LockThenUnlockThroughTheServiceRestoresTheImage) {
  FakeUDisks udisks(bus_, OneDevice());
  ASSERT_TRUE(udisks.ready());
  UDisksVolumeProvider volumes(OnBus());

  ASSERT_TRUE(LockVolume(volumes, node_, kPassword));
  const std::vector<uint8_t> locked = ReadAll(image_);
  // Locking rewrites the first sector only; the other three stay byte for byte as written.
  EXPECT_FALSE(std::equal(original_.begin(), original_.begin() + kSector, locked.begin()));
  EXPECT_TRUE(std::equal(original_.begin() + kSector, original_.end(), locked.begin() + kSector));
  EXPECT_TRUE(IsVolumeLocked(volumes, node_));
  // A wrong password is refused and leaves the locked image as it was.
  EXPECT_FALSE(UnlockVolume(volumes, node_, "another-password"));
  EXPECT_EQ(ReadAll(image_), locked);

  ASSERT_TRUE(UnlockVolume(volumes, node_, kPassword));
  // Unlocking with the right password brings back every byte, the first sector included.
  EXPECT_EQ(ReadAll(image_), original_);
  // Read and write, exclusive for the write of the lock, polkit allowed to ask.
  EXPECT_TRUE(HasCall(udisks, "OpenDevice " + node_ + " mode=rw excl=1 interactive=1"));
  EXPECT_TRUE(HasCall(udisks, "OpenDevice " + node_ + " mode=rw excl=0 interactive=1"));
}

TEST_F(UDisksVolumeTest, AMountedVolumeIsUnmountedThroughTheServiceFirst) {
  FakeUDisks udisks(bus_, OneDevice({"/media/user/STICK"}));
  ASSERT_TRUE(udisks.ready());
  UDisksVolumeProvider volumes(OnBus());
  std::vector<std::string> points;
  ASSERT_TRUE(volumes.MountPoints(node_, &points));
  // Mount points come from the service, since node_ exists only there.
  EXPECT_EQ(points, (std::vector<std::string>{"/media/user/STICK"}));

  MountNote note;
  ASSERT_TRUE(LockVolume(volumes, node_, kPassword, &note));
  // LockVolume reports in the note what it unmounted on its way, and the service has the Unmount
  // call logged.
  EXPECT_EQ(note.unmounted, (std::vector<std::string>{"/media/user/STICK"}));
  EXPECT_TRUE(HasCall(udisks, "Unmount " + node_));
  ASSERT_TRUE(volumes.MountPoints(node_, &points));
  // After the unmount, the service no longer lists the mount point.
  EXPECT_TRUE(points.empty());
}

TEST_F(UDisksVolumeTest, AFileSystemInUseIsNotLocked) {
  FakeUDisksSetup setup = OneDevice({"/media/user/STICK"});
  setup.busyUnmount = true;
  FakeUDisks udisks(bus_, setup);
  ASSERT_TRUE(udisks.ready());
  UDisksVolumeProvider volumes(OnBus());
  VolumeError error = VolumeError::kOk;
  // With busyUnmount set, the service refuses, and the provider reports that as kBusy.
  EXPECT_FALSE(volumes.Unmount(node_, "/media/user/STICK", &error));
  EXPECT_EQ(error, VolumeError::kBusy);

  MountNote note;
  // LockVolume then gives up, names the mount still in place in the note, and writes nothing to
  // the image.
  EXPECT_FALSE(LockVolume(volumes, node_, kPassword, &note));
  EXPECT_EQ(note.stillMounted, "/media/user/STICK");
  EXPECT_EQ(ReadAll(image_), original_);
}

TEST_F(UDisksVolumeTest, EveryRefusalMapsToItsVolumeError) {
  struct Case {
    const char* what;
    std::string auth;
    int openErrno;
    bool interactive;
    bool knownNode;
    VolumeError expected;
  };
  // Each row starts a fresh service with one auth answer and one open errno; "interactive" auth
  // succeeds only when the client lets polkit ask.
  const Case cases[] = {
      {"allowed", "allow", 0, true, true, VolumeError::kOk},
      {"authorisation refused", "deny", 0, true, true, VolumeError::kAccessDenied},
      {"polkit's question dismissed", "dismiss", 0, true, true, VolumeError::kAccessDenied},
      {"password needed, asking allowed", "interactive", 0, true, true, VolumeError::kOk},
      {"password needed, asking not allowed", "interactive", 0, false, true, VolumeError::kAccessDenied},
      {"device in use", "allow", EBUSY, true, true, VolumeError::kBusy},
      {"no permission", "allow", EACCES, true, true, VolumeError::kAccessDenied},
      {"device gone", "allow", ENXIO, true, true, VolumeError::kNotFound},
      {"read error", "allow", EIO, true, true, VolumeError::kIo},
      {"node the service does not know", "allow", 0, true, false, VolumeError::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUDisksSetup setup = OneDevice();
    setup.auth = c.auth;
    setup.openErrno = c.openErrno;
    FakeUDisks udisks(bus_, setup);
    ASSERT_TRUE(udisks.ready());
    UDisksVolumeProvider volumes(OnBus(c.interactive));
    // error starts as kIo, so the allowed rows show that Open writes kOk itself.
    VolumeError error = VolumeError::kIo;
    // sdy1 is not among the service's devices; the row expects kNotFound for it.
    const std::string root = c.knownNode ? node_ : scratch_.path() + "/dev/sdy1";
    auto volume = volumes.Open(root, VolumeShare::kShared, &error);
    EXPECT_EQ(error, c.expected);
    // A volume comes back exactly when the error is kOk.
    EXPECT_EQ(volume != nullptr, c.expected == VolumeError::kOk);
  }
}

TEST_F(UDisksVolumeTest, DesktopProviderOpensDirectlyWhatTheServiceDoesNotServe) {
  // No service on the bus, no bus at all, and a service that does not know
  // the image: each opens the image file itself.
  UDisksOptions noBus = OnBus();
  noBus.busAddress = "unix:path=" + scratch_.path() + "/no-bus";
  // OnBus() names a bus with no service on it yet, and noBus names a socket path nothing listens
  // on; both are expected to count as no service.
  for (const UDisksOptions& options : {OnBus(), noBus}) {
    std::string objectPath;
    EXPECT_EQ(UDisksVolumeProvider(options).Find(image_, &objectPath), UDisksLookup::kNoService);
    DesktopVolumeProvider volumes(options);
    VolumeError error = VolumeError::kIo;
    // With no service to ask, DesktopVolumeProvider opens the file directly, exclusive share
    // included.
    EXPECT_TRUE(volumes.Open(image_, VolumeShare::kExclusive, &error));
    EXPECT_EQ(error, VolumeError::kOk);
  }

  FakeUDisksSetup setup = OneDevice();
  setup.auth = "deny";
  FakeUDisks udisks(bus_, setup);
  ASSERT_TRUE(udisks.ready());
  DesktopVolumeProvider volumes(OnBus());
  std::string objectPath;
  // Now a service runs but does not know image_, so Find tells the two cases apart:
  // kUnknownDevice, not kNoService.
  EXPECT_EQ(UDisksVolumeProvider(OnBus()).Find(image_, &objectPath), UDisksLookup::kUnknownDevice);
  // The service's deny setting would refuse any OpenDevice, so success here, with no call logged,
  // shows that the image was opened directly.
  EXPECT_TRUE(volumes.Open(image_, VolumeShare::kShared, nullptr));
  EXPECT_FALSE(HasCall(udisks, "OpenDevice " + image_ + " mode=rw excl=0 interactive=1"));
  // What the service serves goes through it, and its refusal stands: the
  // direct open is not tried behind polkit's back.
  VolumeError error = VolumeError::kOk;
  // The service knows node_, so its denial comes back as kAccessDenied and no direct open follows.
  EXPECT_FALSE(volumes.Open(node_, VolumeShare::kShared, &error));
  EXPECT_EQ(error, VolumeError::kAccessDenied);
  EXPECT_TRUE(HasCall(udisks, "OpenDevice " + node_ + " mode=rw excl=0 interactive=1"));
}

}  // namespace
}  // namespace nv
