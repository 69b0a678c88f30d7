/*
 * Builds the main window. OnInitDialog skins it, places the caption row from the minimise button,
 * sizes the page area from the Encryptor background, creates the four pages into that area, lines
 * up the navigation buttons beside it, and shows the page stored in the process's page states.
 * OnCommand maps button ids to page indexes through kNavigation, whose order pages_ and
 * ProductPage share. Device notices refresh the Locker page. DestroyWindow runs its work once,
 * guarded by destroyed_, whether the owner or the destructor calls it.
 */
#include "app/product_dlg.h"

#include <QPainter>

#include "app/about_dlg.h"
#include "app/backup_dlg.h"
#include "app/device_watcher.h"
#include "app/encryptor_dlg.h"
#include "app/locker_dlg.h"
#include "app/page_support.h"
#include "app/shredder_dlg.h"
#include "runner/log_dlg.h"
#include "skin/skin_images.h"
#include "skin/zy_button.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

const QString kMainWindowTitle = QStringLiteral("Console - Norvane");
// The colour of the version line.
const QColor kVersionColour(128, 128, 128);

// One row per page: its button's command id and the three skin image ids the button shows.
struct NavigationEntry {
  int buttonId;
  int normal, selected, focus;  // skin images
};

// Index order: Backup, Encryptor, Shredder, Locker.
constexpr NavigationEntry kNavigation[kPageCount] = {
    {main_window::kBackupButton, skin_image::kBackupButtonNormal, skin_image::kBackupButtonSelected,
     skin_image::kBackupButtonFocus},
    {main_window::kEncryptorButton, skin_image::kEncryptorButtonNormal, skin_image::kEncryptorButtonSelected,
     skin_image::kEncryptorButtonFocus},
    {main_window::kShredderButton, skin_image::kShredderButtonNormal, skin_image::kShredderButtonSelected,
     skin_image::kShredderButtonFocus},
    {main_window::kLockerButton, skin_image::kLockerButtonNormal, skin_image::kLockerButtonSelected,
     skin_image::kLockerButtonFocus},
};

// Resolves each skin image id to its file path and hands the three to the button in normal,
// selected, focus order.
void SetSkinImages(CZyButton* button, int normal, int selected, int focus) {
  button->SetImages(GetSkinImagePath(normal), GetSkinImagePath(selected), GetSkinImagePath(focus));
}

}  // namespace

CProductDlg::CProductDlg(CCoreManager& manager, DeviceWatcher* devices, LockerSetup locker, LinkOpener opener,
                         QWidget* parent)
    : CZyDialogEx(kMainWindowTemplate, parent),
      manager_(manager),
      devices_(devices),
      locker_(std::move(locker)),
      opener_(std::move(opener)) {
  // With no watcher the Locker page never refreshes on device changes.
  if (devices_) connect(devices_, &DeviceWatcher::devicesChanged, this, &CProductDlg::OnDeviceChange);
}

CProductDlg::~CProductDlg() {
  // Covers a window deleted without its owner calling DestroyWindow; destroyed_ keeps the pages
  // from being torn down twice.
  if (!destroyed_) DestroyWindow();
}

bool CProductDlg::OnInitDialog() {
  InitSkin(skin_image::kMainBackground, true, kMainWindowTitle);
  logo_ = LoadSkinBitmap(skin_image::kMainLogo);
  separator_ = LoadSkinBitmap(skin_image::kMainSeparator);
  PlaceCaptionRow();

  // The page area takes the size of the Encryptor page's background.
  QWidget* area = GetDlgItem(main_window::kPageArea);
  const QImage pageImage = LoadSkinBitmap(skin_image::kEncryptorBackground);
  // If the image is missing, the area keeps its template size.
  if (area && !pageImage.isNull()) area->resize(pageImage.size());
  // Without an area the pages get an empty rectangle.
  const QRect pageRect = area ? area->geometry() : QRect();
  BuildPages(pageRect);
  PlaceNavigationButtons(pageRect);

  if (auto* version = Item<CZyStringStatic>(main_window::kVersion)) {
    QPalette colours = version->palette();
    colours.setColor(QPalette::WindowText, kVersionColour);
    version->setPalette(colours);
    version->SetText(VersionText());
  }
  // Only buttons that have images take their image size; the rest keep the template size.
  for (CZyButton* button : findChildren<CZyButton*>(Qt::FindDirectChildrenOnly)) {
    if (button->hasImages()) button->SizeToImage();
  }
  // The page last shown in this process comes back when the window is built again.
  ShowPage(ProcessPageStates().currentPage);
  raise();
  activateWindow();
  return true;
}

void CProductDlg::PlaceCaptionRow() {
  auto* about = Item<CZyButton>(main_window::kAboutButton);
  auto* help = Item<CZyButton>(main_window::kHelpButton);
  QWidget* separatorMarker = GetDlgItem(main_window::kSeparatorMarker);
  // If any piece is missing, the whole row keeps its template positions.
  if (!minimizeButton() || !about || !help || !separatorMarker) return;
  // Everything on this row is measured from the minimise button: the
  // separator stands half its width left of it, About half its width left of
  // the separator, and help touches About.
  const QRect minimise = minimizeButton()->geometry();
  const int m = minimise.left();
  const int t = minimise.top();
  const int halfButton = minimise.width() / 2;
  // Example: minimise at left 400, width 20, separator 2 wide: halfButton 10 and s = 400 - 12 =
  // 388. A 30-wide About then goes to 348, and a 30-wide help to 318, so help's right edge meets
  // About.
  const int s = m - (separator_.width() + halfButton);
  separatorMarker->move(s, t);

  SetSkinImages(about, skin_image::kAboutButtonNormal, skin_image::kAboutButtonSelected,
                skin_image::kAboutButtonFocus);
  about->SizeToImage();
  about->move(s - about->width() - halfButton, t);
  SetSkinImages(help, skin_image::kHelpButtonNormal, skin_image::kHelpButtonSelected,
                skin_image::kHelpButtonFocus);
  help->SizeToImage();
  help->move(s - about->width() - help->width() - halfButton, t);
}

void CProductDlg::BuildPages(const QRect& pageRect) {
  // The provider is made once and moved into the Locker page; without a factory the page receives
  // null.
  std::unique_ptr<VolumeProvider> volumes = locker_.volumes ? locker_.volumes() : nullptr;
  // This order must match ProductPage and kNavigation, because their indexes select from pages_.
  pages_ = {
      new CBackupDlg(manager_, this),
      new CEncryptorDlg(manager_, this),
      new CShredderDlg(manager_, this),
      new CLockerDlg(manager_, std::move(volumes), locker_.source, this),
  };
  for (CFunctionDlg* page : pages_) {
    page->Create();
    // A page whose background differs from the page area is scaled into it.
    page->setGeometry(pageRect);
    // Every page starts hidden; ShowPage reveals one.
    page->hide();
  }
}

void CProductDlg::PlaceNavigationButtons(const QRect& pageRect) {
  // The buttons stand one under another from a quarter of the height down,
  // spaced by the Backup button's template size, ending at the page area.
  const QWidget* first = GetDlgItem(kNavigation[0].buttonId);
  const QSize step = first ? first->size() : QSize();
  // Example: window height 480 and a 100x40 Backup button give rows at y 120, 160, 200 and 240,
  // each 100 pixels left of the page area.
  const int q = height() / 4;
  navigationButtons_.clear();
  for (int index = 0; index < kPageCount; ++index) {
    const NavigationEntry& entry = kNavigation[index];
    auto* button = Item<CZyButton>(entry.buttonId);
    // A button missing from the template is skipped, so navigationButtons_ can be shorter than
    // pages_.
    if (!button) continue;
    SetSkinImages(button, entry.normal, entry.selected, entry.focus);
    button->move(pageRect.left() - step.width(), q + index * step.height());
    navigationButtons_.push_back(button);
  }
}

void CProductDlg::ShowPage(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  for (CZyButton* button : navigationButtons_) button->SetKeepSelected(false);
  pages_[index]->show();
  // Guarded because navigationButtons_ may hold fewer entries than pages_.
  if (index < static_cast<int>(navigationButtons_.size())) navigationButtons_[index]->SetKeepSelected(true);
  for (int other = 0; other < static_cast<int>(pages_.size()); ++other) {
    if (other != index) pages_[other]->hide();
  }
  // Reached only for a valid index, so the stored page is always one that exists.
  ProcessPageStates().currentPage = index;
}

void CProductDlg::OnCommand(int id) {
  // Navigation ids are matched first and never reach the switch or the base.
  for (int index = 0; index < kPageCount; ++index) {
    if (id == kNavigation[index].buttonId) {
      ShowPage(index);
      return;
    }
  }
  switch (id) {
    case main_window::kHelpButton:
      // A browser that cannot be started is not reported.
      if (opener_) opener_(GuidePageUrl());
      return;
    case main_window::kAboutButton: {
      // Modal; it blocks until closed and gets the same opener for its links.
      CAboutDlg box(opener_);
      box.DoModal();
      return;
    }
    default:
      CZyDialogEx::OnCommand(id);
  }
}

void CProductDlg::OnDeviceChange() {
  // Before BuildPages or after DestroyWindow the vector is too short, and nothing is refreshed.
  if (pages_.size() <= kLockerPage) return;
  // qobject_cast yields null if that slot holds another page type.
  if (auto* locker = qobject_cast<CLockerDlg*>(pages_[kLockerPage])) locker->RefreshVolumes();
}

void CProductDlg::OnEraseBackground(QPainter& painter) {
  CZyDialogEx::OnEraseBackground(painter);
  // Drawn after the base background so they lie on top; a missing marker or image skips only that
  // drawing.
  if (const QWidget* marker = GetDlgItem(main_window::kLogoMarker); marker && !logo_.isNull())
    painter.drawImage(marker->pos(), logo_);
  if (const QWidget* marker = GetDlgItem(main_window::kSeparatorMarker); marker && !separator_.isNull())
    painter.drawImage(marker->pos(), separator_);
}

void CProductDlg::DestroyWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  // The pages and the log window go before the base tears down this window itself.
  for (CFunctionDlg* page : pages_) page->DestroyWindow();
  pages_.clear();
  navigationButtons_.clear();
  DestroyLogWindow();
  CZyDialogEx::DestroyWindow();
}

}  // namespace nv
