/*
 * Owns the core manager, the device watcher, the tray icon with its two-command menu and at most
 * one main window, and sends every way of ending through Quit. Console builds the window on demand
 * or raises it; OnMainWindowClosed drops it and, with no tray, ends the program. devices_ must
 * exist before Console, since the window is built with its pointer, and the window must go before
 * the manager it refers to.
 */
#include "app/main_wnd.h"

#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/device_watcher.h"
#include "app/encryptor_dlg.h"
#include "app/file_list_page.h"
#include "app/page_support.h"
#include "core/core_manager.h"
#include "core/job.h"
#include "crypt/archive.h"
#include "skin/message_box.h"
#include "skin/resources.h"

namespace nv {
namespace {

const QString kTrayTip = QStringLiteral("Norvane");
const QString kConsoleCommand = QStringLiteral("Console");
const QString kExitCommand = QStringLiteral("Exit");

}  // namespace

CMainWnd::CMainWnd(std::unique_ptr<CCoreManager> manager, ShellSetup setup)
    : manager_(std::move(manager)), setup_(std::move(setup)) {
  // With no test given, Qt's own is used, so Create can always call it.
  if (!setup_.trayAvailable) setup_.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable;
}

CMainWnd::~CMainWnd() {
  // The window refers to *manager_, so it goes before the manager is saved, cleared and destroyed.
  if (mainWindow_) {
    mainWindow_->DestroyWindow();
    delete mainWindow_;
    mainWindow_ = nullptr;
  }
  tray_.reset();
  trayMenu_.reset();
  SaveArchive(*manager_);
  manager_->ClearMonitorItems();
  manager_->ClearShredItems();
  manager_->ClearBackupItems();
  manager_.reset();
}

void CMainWnd::Create() {
  ResetPageStates();
  LoadArchive(*manager_);
  if (const std::string notice = ArchiveLoadText(*manager_); !notice.empty())
    ShowMessage(QString::fromStdString(notice), MI_WARNING, MB_OK);
  devices_ = setup_.devices ? setup_.devices() : std::make_unique<DeviceWatcher>();
  if (setup_.trayAvailable()) CreateTray();
  Console();
}

void CMainWnd::CreateTray() {
  trayMenu_ = std::make_unique<QMenu>();
  connect(trayMenu_->addAction(kConsoleCommand), &QAction::triggered, this, &CMainWnd::Console);
  connect(trayMenu_->addAction(kExitCommand), &QAction::triggered, this, &CMainWnd::Exit);
  tray_ = std::make_unique<QSystemTrayIcon>(ApplicationIcon());
  tray_->setToolTip(kTrayTip);
  tray_->setContextMenu(trayMenu_.get());
  // The right button opens the menu (the tray does that itself); a click or
  // a double click opens the main window. Queued, as a posted command, so the
  // tray's own handling ends first.
  connect(
      tray_.get(), &QSystemTrayIcon::activated, this,
      [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) Console();
      },
      Qt::QueuedConnection);
  tray_->show();
}

void CMainWnd::Console() {
  // After Quit no window is opened or raised.
  if (ending_) return;
  if (mainWindow_) {
    mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->activateWindow();
    return;
  }
  mainWindow_ = new CProductDlg(*manager_, devices_.get(), setup_.locker, setup_.opener);
  connect(mainWindow_, &QDialog::finished, this, &CMainWnd::OnMainWindowClosed);
  // A window that fails to build is torn down as a closed one, which without a tray also ends the
  // program.
  if (!mainWindow_->Create()) {
    OnMainWindowClosed();
    return;
  }
  mainWindow_->show();
}

void CMainWnd::OnMainWindowClosed() {
  if (!mainWindow_) return;
  CProductDlg* closed = mainWindow_;
  // Cleared first, so a second call for the same window returns at once.
  mainWindow_ = nullptr;
  closed->DestroyWindow();
  // Closed from one of its own handlers: it goes once they have returned.
  closed->deleteLater();
  if (!tray_) {
    // Without a tray there is no way back to a closed main window.
    SaveArchive(*manager_);
    Quit();
  }
}

void CMainWnd::Exit() {
  if (mainWindow_) {
    Console();
    return;
  }
  SaveArchive(*manager_);
  Quit();
}

void CMainWnd::OpenPageWithPaths(HandoverPage page, const std::vector<std::string>& paths) {
  Console();
  // Null when Console stopped after Quit or the window failed to build.
  if (!mainWindow_) return;
  // Any value other than Shredder or Encryptor opens Backup.
  const int index = page == HandoverPage::kShredder  ? kShredderPage
                    : page == HandoverPage::kEncryptor ? kEncryptorPage
                                                       : kBackupPage;
  mainWindow_->ShowPage(index);
  if (index >= static_cast<int>(mainWindow_->pages().size())) return;
  QStringList added;
  for (const std::string& path : paths) added << QString::fromStdString(path);
  CFunctionDlg* shown = mainWindow_->pages()[index];
  // Only the Encryptor page and file-list pages take paths; any other page gets none.
  if (auto* encryptor = qobject_cast<CEncryptorDlg*>(shown))
    encryptor->AddDroppedPaths(added);
  else if (auto* list = qobject_cast<CFileListPage*>(shown))
    list->AddPaths(added);
}

void CMainWnd::EndSession() {
  // Stopped jobs are skipped; AbortAndJoin blocks until each running one ends, so the save below
  // follows every job.
  for (OperationKind kind : {OP_ENCRYPT, OP_SHRED, OP_BACKUP}) {
    JobStatus& job = manager_->JobOf(kind);
    if (job.state != JOB_STOPPED) AbortAndJoin(job);
  }
  SaveArchive(*manager_);
  Quit();
}

void CMainWnd::Quit() {
  // ending_ lets Quit act once, however Exit, EndSession and a closing window combine.
  if (ending_) return;
  ending_ = true;
  if (setup_.quit)
    setup_.quit();
  else
    QCoreApplication::exit(0);
}

}  // namespace nv
