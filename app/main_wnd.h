// The program's life in the tray: the tray icon with its menu, the one core
// manager, the main window opened at start-up and from the tray, and the
// orderly end (the archive saved, the lists cleared, every job stopped).
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/product_dlg.h"
#include "app/product_info.h"
#include "core/handover.h"

class QMenu;
class QSystemTrayIcon;

namespace nv {

class CCoreManager;
class DeviceWatcher;

// What the shell is built with; the defaults are the desktop's.
struct ShellSetup {
  // Whether the desktop shows tray icons (QSystemTrayIcon). Without a tray,
  // closing the main window ends the program: there would be no way back.
  std::function<bool()> trayAvailable;
  LinkOpener opener = OpenInBrowser;
  LockerSetup locker;
  // The device notices; null for the system's (DeviceWatcher's default).
  std::function<std::unique_ptr<DeviceWatcher>()> devices;
  // Ends the program once the shell has saved; QCoreApplication::exit(0)
  // when null, which also ends any modal run under way.
  std::function<void()> quit;
};

class CMainWnd : public QObject {
  Q_OBJECT

 public:
  // Takes the manager, which CCoreManager::Init has prepared.
  CMainWnd(std::unique_ptr<CCoreManager> manager, ShellSetup setup = {});
  // Deletes an open main window, removes the tray icon, saves the archive,
  // clears the monitored, shred and backup lists in that order and destroys
  // the manager (which stops and joins its jobs).
  ~CMainWnd() override;

  // Start-up: resets the page states, loads the archive (telling the user
  // when it could not be read in full), adds the tray icon where there is a
  // tray and opens the main window.
  void Create();

  // The tray menu's commands. Console opens the main window, or raises it
  // when it is open. Exit only raises an open main window; with none it saves
  // the archive and ends the program.
  void Console();
  void Exit();

  // Paths handed over from a file manager's menu: opens the main window as
  // Console does (the pages keep their state), shows the page and adds the
  // paths as that page's Add buttons would: to the Shredder or Backup list,
  // or, on the Encryptor page, one after another with a password question
  // each, as a drop of the same paths. Does nothing once the program ends.
  void OpenPageWithPaths(HandoverPage page, const std::vector<std::string>& paths);

  // A termination request (SIGTERM, SIGINT, the session ending): aborts every
  // running job at its next check point, waits for it, saves the archive and
  // ends the program.
  void EndSession();

  CCoreManager& manager() { return *manager_; }
  // The open main window, or null.
  CProductDlg* mainWindow() const { return mainWindow_; }
  // The tray icon and its menu; null where there is no tray.
  QSystemTrayIcon* trayIcon() const { return tray_.get(); }
  QMenu* trayMenu() const { return trayMenu_.get(); }
  // True once the program was asked to end.
  bool ending() const { return ending_; }

 private:
  void CreateTray();
  void OnMainWindowClosed();
  void Quit();

  std::unique_ptr<CCoreManager> manager_;
  ShellSetup setup_;
  std::unique_ptr<DeviceWatcher> devices_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  CProductDlg* mainWindow_ = nullptr;
  bool ending_ = false;
};

}  // namespace nv
