// Turns the platform's notices of block devices arriving and going into a Qt
// signal, watched from the event loop, for the lists that show USB volumes.
#pragma once

#include <QObject>
#include <memory>

#include "platform/device_monitor.h"

class QSocketNotifier;

namespace nv {

class DeviceWatcher : public QObject {
  Q_OBJECT

 public:
  // Watches the monitor's descriptor from the event loop of the thread it is
  // created on. Null: the system's (DeviceMonitor::Create); when that cannot
  // be set up the watcher never signals (isWatching() is false).
  explicit DeviceWatcher(std::unique_ptr<DeviceMonitor> monitor = nullptr, QObject* parent = nullptr);
  ~DeviceWatcher() override;

  bool isWatching() const { return notifier_ != nullptr; }

 signals:
  // Once for every batch of notices that holds a device arriving or going,
  // or media put into or taken out of a drive (a card in its reader comes
  // and goes like a stick).
  void devicesChanged();

 private:
  void OnReadable();

  std::unique_ptr<DeviceMonitor> monitor_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace nv
