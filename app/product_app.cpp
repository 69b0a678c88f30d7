#include "app/product_app.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <atomic>
#include <map>

#include "app/handover_server.h"
#include "core/core_manager.h"
#include "core/handover.h"
#include "platform/env.h"
#include "platform/instance.h"

namespace nv {
namespace {

// The socket pair's ends; the handler writes to the first.
std::atomic<int> signalWriteFd{-1};
int signalReadFd = -1;
std::map<int, struct sigaction> previousHandlers;

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full socket already holds a request; the byte is not needed then.
  [[maybe_unused]] const ssize_t written = ::write(signalWriteFd.load(), &byte, 1);
  errno = saved;
}

void CloseSocketPair() {
  if (signalReadFd >= 0) ::close(signalReadFd);
  if (signalWriteFd >= 0) ::close(signalWriteFd);
  signalReadFd = -1;
  signalWriteFd = -1;
}

}  // namespace

TerminationSignals::TerminationSignals(const std::vector<int>& signalNumbers, QObject* parent)
    : QObject(parent) {
  if (signalWriteFd >= 0) return;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) return;
  signalReadFd = ends[1];
  signalWriteFd = ends[0];
  for (int number : signalNumbers) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous = {};
    if (::sigaction(number, &action, &previous) == 0) {
      previousHandlers[number] = previous;
      signals_.push_back(number);
    }
  }
  notifier_ = new QSocketNotifier(signalReadFd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  for (int number : signals_) ::sigaction(number, &previousHandlers[number], nullptr);
  previousHandlers.clear();
  // The notifier goes before the descriptor it watches.
  delete notifier_;
  CloseSocketPair();
}

void TerminationSignals::OnReadable() {
  char bytes[64];
  while (::read(signalReadFd, bytes, sizeof bytes) > 0) {
  }
  emit requested();
}

CProductApp::CProductApp(Env* env, const SpecialFolders& folders) : env_(env), folders_(folders) {}

CProductApp::~CProductApp() {
  // No hand-over reaches a shell that is going.
  handover_.reset();
  termination_.reset();
  // The shell saves while this process still holds the marker.
  mainWnd_.reset();
  marker_.reset();
}

bool CProductApp::InitInstance(ShellSetup setup) {
  auto manager = std::make_unique<CCoreManager>(env_, folders_);
  manager->Init();
  marker_ = InstanceMarker::Acquire(JoinPath(manager->appDataFolder, kInstanceMarkerName));
  if (!marker_) return false;

  mainWnd_ = std::make_unique<CMainWnd>(std::move(manager), std::move(setup));
  CMainWnd* shell = mainWnd_.get();
  termination_ = std::make_unique<TerminationSignals>(std::vector<int>{SIGTERM, SIGINT, SIGHUP});
  QObject::connect(termination_.get(), &TerminationSignals::requested, shell, &CMainWnd::EndSession);
#ifndef QT_NO_SESSIONMANAGER
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Logging out: the session manager may kill the process once this
    // returns, so the work ends and the list is saved right here.
    QObject::connect(application, &QGuiApplication::commitDataRequest, shell, &CMainWnd::EndSession);
  }
#endif
  // Listening before the main window opens: a message that arrives while a
  // start-up notice is on screen waits for it.
  handover_ = std::make_unique<HandoverServer>(
      HandoverSocketPlace(folders_.runtimeFolder, shell->manager().appDataFolder),
      [shell](const HandoverMessage& message) { shell->OpenPageWithPaths(message.page, message.paths); });
  shell->Create();
  return true;
}

}  // namespace nv
