// The windowed program's end of the hand-over (core/handover.h): it listens
// on the socket of its data folder, reads each connection's message,
// acknowledges a well-formed one and hands the messages to the shell one at
// a time, never while a modal window is open. Nothing that arrives is
// trusted: a malformed, oversized or slow message is dropped and its
// connection closed. Interface thread only.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/handover.h"

class QSocketNotifier;
class QTimer;

namespace nv {

class LocalListener;

class HandoverServer : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(const HandoverMessage&)>;

  // At most this many connections are read at once; more are closed unread.
  static constexpr int kMaxConnections = 8;
  // A connection whose message is not whole within this time is closed.
  static constexpr int kReadTimeoutMs = 5000;
  // How often a message held back by a modal window is tried again.
  static constexpr int kRetryMs = 200;

  // Makes the place's folder private and listens at its socket while this
  // object lives; handler receives each accepted message. isListening() is
  // false when the socket could not be made: the program then runs without
  // the hand-over.
  HandoverServer(const HandoverPlace& place, Handler handler, QObject* parent = nullptr);
  ~HandoverServer() override;

  bool isListening() const { return listener_ != nullptr; }

 private:
  struct Connection;

  void OnConnectionWaiting();
  void OnReadable(Connection* connection);
  void Close(Connection* connection);
  void DeliverNext();

  std::unique_ptr<LocalListener> listener_;
  QSocketNotifier* listenNotifier_ = nullptr;
  Handler handler_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::deque<HandoverMessage> pending_;
  QTimer* retry_ = nullptr;
  bool delivering_ = false;
};

}  // namespace nv
