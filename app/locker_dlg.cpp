/*
 * Runs the Locker page over a VolumeProvider and a USB discovery source: RefreshVolumes fills the
 * drop-down and volumeRoots_ in the same order, SelectedRoot maps the combo index back to a root,
 * and Lock and Unlock check the volume's state, ask for a password in a modal CPasswordDlg and
 * report the outcome in a message box.
 */
#include "app/locker_dlg.h"

#include <QComboBox>
#include <QPushButton>

#include "app/page_support.h"
#include "app/password_dlg.h"
#include "core/messages.h"
#include "locker/volume_lock.h"
#include "platform/volume_udisks.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

const char kLockTip[] = "Lock the selected volumn";
const char kUnlockTip[] = "Unlock the selected volumn";

void Tell(const char* text, int icon) { ShowMessage(QString::fromUtf8(text), icon, MB_OK); }

}  // namespace

// The manager is not kept; a null provider becomes DesktopVolumeProvider.
CLockerDlg::CLockerDlg(CCoreManager&, std::unique_ptr<VolumeProvider> volumes, UsbDiscoverySource source,
                       QWidget* parent)
    : CFunctionDlg(kLockerPageTemplate, parent),
      volumes_(volumes ? std::move(volumes) : std::make_unique<DesktopVolumeProvider>()),
      source_(std::move(source)) {}

CLockerDlg::~CLockerDlg() = default;

QComboBox* CLockerDlg::VolumeCombo() const { return Item<QComboBox>(locker_page::kVolumeCombo); }

CZyStringStatic* CLockerDlg::Status() const { return Item<CZyStringStatic>(locker_page::kStatus); }

bool CLockerDlg::OnInitDialog() {
  InitSkin(skin_image::kLockerBackground, false);
  // The skin is applied before the base initialisation; if that fails nothing else is set up.
  if (!CFunctionDlg::OnInitDialog()) return false;
  StyleDescription(Item<CZyStringStatic>(locker_page::kDescription));
  RefreshVolumes();
  if (auto* lock = Item<QPushButton>(locker_page::kLockButton)) lock->setToolTip(QString::fromUtf8(kLockTip));
  if (auto* unlock = Item<QPushButton>(locker_page::kUnlockButton))
    unlock->setToolTip(QString::fromUtf8(kUnlockTip));
  return true;
}

void CLockerDlg::RefreshVolumes() {
  QComboBox* combo = VolumeCombo();
  CZyStringStatic* status = Status();
  if (!combo || !status) return;
  // One repaint for the whole refill.
  combo->setUpdatesEnabled(false);
  combo->clear();
  std::vector<std::string> labels;
  // volumeRoots_ is replaced and each root is shown with the label at its index, so combo row i
  // names volumeRoots_[i].
  ListUsbVolumes(&volumeRoots_, &labels, source_);
  for (size_t i = 0; i < volumeRoots_.size(); ++i)
    combo->addItem(QString::fromStdString(VolumeDisplayText(volumeRoots_[i], labels[i])));
  // With no roots the combo stays empty and its index is -1, which SelectedRoot turns into an
  // empty root.
  if (volumeRoots_.empty()) {
    status->SetText(QString::fromUtf8(msg::kNoUsbDisk));
  } else {
    combo->setCurrentIndex(0);
    status->SetText(QString::fromUtf8(msg::kSelectVolume));
  }
  combo->setUpdatesEnabled(true);
  combo->repaint();
}

void CLockerDlg::OnCommand(int id) {
  switch (id) {
    case locker_page::kLockButton:
      OnLock();
      break;
    case locker_page::kUnlockButton:
      OnUnlock();
      break;
    default:
      CFunctionDlg::OnCommand(id);
      break;
  }
}

std::string CLockerDlg::SelectedRoot() const {
  const QComboBox* combo = VolumeCombo();
  // No selection is -1, which as unsigned is never an index.
  const auto index = static_cast<unsigned>(combo ? combo->currentIndex() : -1);
  // With three roots, index 2 gives the third and -1 gives an empty string.
  return index < volumeRoots_.size() ? volumeRoots_[index] : std::string();
}

void CLockerDlg::OnLock() {
  // The root is taken before the password dialog: a device notice may refill
  // the list while it is open, and the volume the user chose is the one to lock.
  const std::string root = SelectedRoot();
  // The lock state is checked first, so no password is asked for a volume already locked.
  if (root.empty() || IsVolumeLocked(*volumes_, root)) {
    Tell(msg::kSelectUnlockedVolume, MI_TIP);
    return;
  }
  CPasswordDlg dialog(true, this);
  if (dialog.DoModal() != IDOK) return;
  // The password goes as UTF-8; the outcome is only reported and the list is not refilled.
  if (LockVolume(*volumes_, root, dialog.password().toStdString()))
    Tell(msg::kLocked, MI_OK);
  else
    Tell(msg::kLockFailed, MI_ERROR);
}

void CLockerDlg::OnUnlock() {
  const std::string root = SelectedRoot();
  // Mirrors OnLock: only a locked volume reaches the password dialog.
  if (root.empty() || !IsVolumeLocked(*volumes_, root)) {
    Tell(msg::kSelectLockedVolume, MI_TIP);
    return;
  }
  CPasswordDlg dialog(false, this);
  if (dialog.DoModal() != IDOK) return;
  if (UnlockVolume(*volumes_, root, dialog.password().toStdString()))
    Tell(msg::kUnlocked, MI_OK);
  else
    Tell(msg::kUnlockFailed, MI_ERROR);
}

}  // namespace nv
