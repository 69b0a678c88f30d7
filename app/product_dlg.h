// The main window: the logo, the four function pages shown one at a time with
// their navigation buttons down the left side, the help and About buttons
// beside the caption buttons, and the version line.
#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

#include "app/product_info.h"
#include "platform/usb_discovery.h"
#include "platform/volume.h"
#include "skin/zy_dialog.h"

namespace nv {

class CCoreManager;
class CZyButton;
class DeviceWatcher;

// The pages in the order of their index and of their navigation buttons.
enum ProductPage : int {
  kBackupPage = 0,
  kEncryptorPage = 1,
  kShredderPage = 2,
  kLockerPage = 3,
  kPageCount = 4,
};

// What the Locker page is built with: how volumes are opened (null makes the
// page take the desktop's provider) and where USB volumes are found.
struct LockerSetup {
  std::function<std::unique_ptr<VolumeProvider>()> volumes;
  UsbDiscoverySource source;
};

class CProductDlg : public CZyDialogEx {
  Q_OBJECT

 public:
  // manager: what every page works on. devices: the device notices the
  // Locker page follows; null for none. Both must outlive the window. opener:
  // how Help (and the About box's links) open an address. The window is
  // top-level, in the taskbar, whatever parent it is given.
  CProductDlg(CCoreManager& manager, DeviceWatcher* devices = nullptr, LockerSetup locker = {},
              LinkOpener opener = OpenInBrowser, QWidget* parent = nullptr);
  ~CProductDlg() override;

  // Shows the page at index and hides the others, keeps its navigation
  // button in the selected image, and stores index as the process's current
  // page (PageStates::currentPage). An index outside the pages does nothing.
  void ShowPage(int index);

  // The pages and their navigation buttons, in index order; empty before the
  // window is built and after it is destroyed.
  const std::vector<CFunctionDlg*>& pages() const { return pages_; }
  const std::vector<CZyButton*>& navigationButtons() const { return navigationButtons_; }

  // Destroys the pages and the process's log window with this window. Runs
  // when the window closes (its owner calls it) and at the latest when it is
  // deleted.
  void DestroyWindow() override;

 public slots:
  // A device arrived or went: the Locker page lists the USB volumes again,
  // whichever page is shown.
  void OnDeviceChange();

 protected:
  bool OnInitDialog() override;
  // The navigation buttons, Help and About, besides the base's commands.
  void OnCommand(int id) override;
  // The background, then the logo and the separator at their markers.
  void OnEraseBackground(QPainter& painter) override;

 private:
  // Places the separator marker, About and help from the minimise button.
  void PlaceCaptionRow();
  void BuildPages(const QRect& pageRect);
  void PlaceNavigationButtons(const QRect& pageRect);

  CCoreManager& manager_;
  DeviceWatcher* devices_;
  LockerSetup locker_;
  LinkOpener opener_;
  QImage logo_;
  QImage separator_;
  std::vector<CFunctionDlg*> pages_;
  std::vector<CZyButton*> navigationButtons_;
  bool destroyed_ = false;
};

}  // namespace nv
