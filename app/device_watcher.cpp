#include "app/device_watcher.h"

#include <QSocketNotifier>
#include <vector>

#include "platform/device_monitor.h"

namespace nv {

DeviceWatcher::DeviceWatcher(std::unique_ptr<DeviceMonitor> monitor, QObject* parent)
    : QObject(parent), monitor_(monitor ? std::move(monitor) : DeviceMonitor::Create()) {
  if (!monitor_) return;
  notifier_ = new QSocketNotifier(monitor_->Fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatcher::OnReadable);
}

DeviceWatcher::~DeviceWatcher() {
  // The notifier goes before the monitor closes the descriptor it watches.
  delete notifier_;
}

void DeviceWatcher::OnReadable() {
  // Reading drains the descriptor, so the notifier fires again only for new
  // notices.
  std::vector<DeviceNotice> notices;
  monitor_->ReadChanges(&notices);
  if (!notices.empty()) emit devicesChanged();
}

}  // namespace nv
