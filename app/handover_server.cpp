/*
 * Accepts clients on the hand-over socket, gathers each one's bytes until DecodeHandover reports a
 * whole, malformed or cut-off message, and queues whole ones in pending_. Each Connection owns its
 * descriptor, a read notifier and a deadline timer; Close is the one path that tears these down
 * and frees the entry. DeliverNext hands pending_ to the handler one message per call, deferring
 * through the single-shot retry_ timer.
 */
#include "app/handover_server.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <string>

#include "platform/local_socket.h"

namespace nv {

struct HandoverServer::Connection {
  int fd = -1;
  std::string received;
  QSocketNotifier* notifier = nullptr;
  QTimer* deadline = nullptr;
};

HandoverServer::HandoverServer(const HandoverPlace& place, Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  retry_ = new QTimer(this);
  retry_->setSingleShot(true);
  connect(retry_, &QTimer::timeout, this, &HandoverServer::DeliverNext);
  // A missing socket path or a folder that cannot be made private leaves listener_ null.
  if (place.socketPath.empty() || !MakePrivateFolder(place.folder)) return;
  listener_ = LocalListener::Listen(place.socketPath);
  if (!listener_) return;
  listenNotifier_ = new QSocketNotifier(listener_->fd(), QSocketNotifier::Read, this);
  connect(listenNotifier_, &QSocketNotifier::activated, this, &HandoverServer::OnConnectionWaiting);
}

HandoverServer::~HandoverServer() {
  // Each notifier goes before the descriptor it watches.
  for (const auto& connection : connections_) {
    delete connection->notifier;
    ::close(connection->fd);
  }
  delete listenNotifier_;
  listener_.reset();
}

void HandoverServer::OnConnectionWaiting() {
  // Accepts until nothing is waiting, so one activation takes every queued client; past
  // kMaxConnections, the ninth and later clients are closed at once.
  for (int fd = listener_->Accept(); fd >= 0; fd = listener_->Accept()) {
    if (connections_.size() >= static_cast<size_t>(kMaxConnections)) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    Connection* open = connection.get();
    open->fd = fd;
    open->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // The lambdas keep the raw Connection pointer; Close disables the notifier and stops the timer
    // before freeing it, so neither fires on a freed entry.
    connect(open->notifier, &QSocketNotifier::activated, this, [this, open] { OnReadable(open); });
    open->deadline = new QTimer(this);
    open->deadline->setSingleShot(true);
    connect(open->deadline, &QTimer::timeout, this, [this, open] { Close(open); });
    open->deadline->start(kReadTimeoutMs);
    connections_.push_back(std::move(connection));
  }
}

void HandoverServer::OnReadable(Connection* connection) {
  char buffer[65536];
  bool ended = false;
  for (;;) {
    // Reads until EAGAIN or EWOULDBLOCK (more may follow), end of stream or another error; only
    // the last two mark the connection ended.
    const ssize_t got = ::recv(connection->fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      // Checked before appending, so received never grows past kMaxHandoverMessageBytes.
      if (connection->received.size() + static_cast<size_t>(got) > kMaxHandoverMessageBytes) {
        Close(connection);
        return;
      }
      connection->received.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }

  HandoverMessage message;
  switch (DecodeHandover(connection->received, &message)) {
    case HandoverDecode::kComplete: {
      // One byte into an empty socket buffer is never refused; a client that
      // has gone misses nothing it could use.
      [[maybe_unused]] const ssize_t sent = ::send(connection->fd, &kHandoverAcknowledgement, 1, MSG_NOSIGNAL);
      // The message already sits in a local, so freeing the Connection here loses nothing.
      Close(connection);
      pending_.push_back(std::move(message));
      DeliverNext();
      return;
    }
    case HandoverDecode::kMalformed:
      Close(connection);
      return;
    case HandoverDecode::kIncomplete:
      if (ended) Close(connection);
      return;
  }
}

void HandoverServer::Close(Connection* connection) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() != connection) continue;
    // Either may be the sender of the signal being handled.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    connection->deadline->stop();
    connection->deadline->deleteLater();
    ::close(connection->fd);
    connections_.erase(it);
    return;
  }
}

void HandoverServer::DeliverNext() {
  // delivering_ keeps a nested call, made while the handler runs an event loop, from delivering
  // out of turn; the rest of the queue resumes through retry_->start(0) on a later pass.
  if (delivering_ || pending_.empty()) return;
  // A question or a running operation is on screen: the message waits until
  // it has gone, as a click on the window would.
  if (QApplication::activeModalWidget()) {
    retry_->start(kRetryMs);
    return;
  }
  const HandoverMessage message = std::move(pending_.front());
  pending_.pop_front();
  delivering_ = true;
  handler_(message);
  delivering_ = false;
  if (!pending_.empty()) retry_->start(0);
}

}  // namespace nv
