// The windowed program's start-up: one instance per user session, the core
// manager on the user's folders, the shell in the tray, and termination
// requests (signals, the session ending) turned into an orderly end.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "app/main_wnd.h"

class QSocketNotifier;

namespace nv {

class Env;
class HandoverServer;
class InstanceMarker;
struct SpecialFolders;

// Turns the signals into a Qt signal on the event loop. The handler only
// writes a byte into a socket pair; the loop reads it and emits requested(),
// so no work is ever done inside a signal handler. At most one instance at a
// time; the previous handlers come back when it goes.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(const std::vector<int>& signalNumbers, QObject* parent = nullptr);
  ~TerminationSignals() override;

  // False when the socket pair or a handler could not be set up.
  bool isWatching() const { return notifier_ != nullptr; }

 signals:
  void requested();

 private:
  void OnReadable();

  std::vector<int> signals_;
  QSocketNotifier* notifier_ = nullptr;
};

class CProductApp {
 public:
  // env and folders must outlive the application object.
  CProductApp(Env* env, const SpecialFolders& folders);
  ~CProductApp();

  // Prepares the data folder and takes the instance marker "FixNorvane" in
  // it. False when another instance holds it (or it cannot be created): the
  // program then ends without showing or activating anything. Otherwise
  // starts the shell (CMainWnd::Create), which opens the main window, makes
  // SIGTERM, SIGINT, SIGHUP and the session's end stop it in order, and
  // takes paths handed over from the file managers' menus
  // (CMainWnd::OpenPageWithPaths) on the socket of its data folder
  // (HandoverSocketPlace) while it holds the marker.
  bool InitInstance(ShellSetup setup = {});

  // The shell, once InitInstance has succeeded.
  CMainWnd* mainWnd() const { return mainWnd_.get(); }

 private:
  Env* env_;
  const SpecialFolders& folders_;
  std::unique_ptr<InstanceMarker> marker_;
  std::unique_ptr<CMainWnd> mainWnd_;
  std::unique_ptr<TerminationSignals> termination_;
  std::unique_ptr<HandoverServer> handover_;
};

}  // namespace nv
