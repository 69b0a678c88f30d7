// The Locker page: the USB volumes present in a drop-down list, locked and
// unlocked with a password typed into the password dialog.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb_discovery.h"
#include "platform/volume.h"
#include "skin/zy_dialog.h"

class QComboBox;

namespace nv {

class CCoreManager;
class CZyStringStatic;

class CLockerDlg : public CFunctionDlg {
  Q_OBJECT

 public:
  // The manager is the one every page is built with; the locker keeps no list
  // in it. volumes: how volumes are opened; null takes the desktop's provider
  // (udisks2 over the system bus, else the direct open). source: where the
  // USB volumes are found; the real system by default.
  CLockerDlg(CCoreManager& manager, std::unique_ptr<VolumeProvider> volumes = nullptr,
             UsbDiscoverySource source = {}, QWidget* parent = nullptr);
  ~CLockerDlg() override;

  // The roots of the listed volumes, in list order.
  const std::vector<std::string>& volumeRoots() const { return volumeRoots_; }

 public slots:
  // Fills the list again from the USB volumes present and selects the first;
  // the status says whether there are any. Called when the page is set up
  // and whenever a device arrives or goes.
  void RefreshVolumes();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;

 private:
  // Locks (or unlocks) the selected volume when it is unlocked (locked), after
  // asking for the password; otherwise tells the user to select one that is.
  void OnLock();
  void OnUnlock();
  // The selected root, or "" when nothing valid is selected.
  std::string SelectedRoot() const;
  QComboBox* VolumeCombo() const;
  CZyStringStatic* Status() const;

  std::unique_ptr<VolumeProvider> volumes_;
  UsbDiscoverySource source_;
  std::vector<std::string> volumeRoots_;
};

}  // namespace nv
