/*
 * Gives processes of one user a private Unix-domain stream channel: a listener binds a socket
 * path, takes over a stale socket left there, restricts it to its owner and hands out only
 * connections from the same effective user, while a client connects, sends one request and reads a
 * fixed-size reply under one deadline. Every socket is non-blocking, so each wait goes through
 * poll with the time left.
 */
#include "platform/local_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace nv {
namespace {

// sun_path must hold the longest allowed path plus the terminating zero that the memset in
// FillAddress leaves after it.
static_assert(sizeof(sockaddr_un::sun_path) == kMaxLocalSocketPathBytes + 1);

bool FillAddress(const std::string& path, sockaddr_un* address) {
  if (path.empty() || path.size() > kMaxLocalSocketPathBytes) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Close-on-exec keeps the socket out of child programs; non-blocking makes connect, send, recv and
// accept return EAGAIN rather than wait.
int NewSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// Connects the non-blocking socket fd; a listener whose backlog is full
// answers EAGAIN, which counts as listening.
bool ConnectTo(int fd, const sockaddr_un& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  return errno == EAGAIN || errno == EINPROGRESS;
}

bool SomeoneListens(const sockaddr_un& address) {
  const int probe = NewSocket();
  if (probe < 0) return false;
  const bool listens = ConnectTo(probe, address);
  ::close(probe);
  return listens;
}

using Clock = std::chrono::steady_clock;

// Clamped to 0 once the deadline has passed, so poll returns at once and the wait ends as a
// time-out.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events; false on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, MsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // An interrupting signal restarts poll with the time now left, so retries never stretch the
    // deadline.
    if (errno != EINTR) return false;
  }
}

}  // namespace

// lstat rather than stat, so a symbolic link at folder fails the S_ISDIR check; an existing 0755
// folder of this user becomes 0700, while one owned by another user is refused.
bool MakePrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 077) == 0) return true;
  return ::chmod(folder.c_str(), info.st_mode & 0700) == 0;
}

// Removes the socket file only while it is still the one bound here, matched by device and inode,
// so a socket since put at the path by another listener stays.
LocalListener::~LocalListener() {
  ::close(fd_);
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == device_ &&
      info.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

std::unique_ptr<LocalListener> LocalListener::Listen(const std::string& path, ListenError* error) {
  ListenError ignored;
  if (!error) error = &ignored;
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    *error = ListenError::kPathTooLong;
    return nullptr;
  }
  const int fd = NewSocket();
  if (fd < 0) {
    *error = ListenError::kSystem;
    return nullptr;
  }
  auto fail = [fd, error](ListenError why) {
    ::close(fd);
    *error = why;
    return nullptr;
  };
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) return fail(ListenError::kSystem);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return fail(ListenError::kSystem);
    if (!S_ISSOCK(info.st_mode)) return fail(ListenError::kNotASocket);
    // A live listener answers the probe, so its path is not taken over; only a socket nobody
    // accepts on is unlinked and bound again.
    if (SomeoneListens(address)) return fail(ListenError::kInUse);
    // Left by a process that ended without removing it.
    if (::unlink(path.c_str()) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return fail(ListenError::kSystem);
    }
  }
  struct stat bound {};
  if (::lstat(path.c_str(), &bound) != 0 || !S_ISSOCK(bound.st_mode)) return fail(ListenError::kSystem);
  // Built before chmod and listen so that a failure of either still closes fd and removes the
  // socket file through the destructor.
  std::unique_ptr<LocalListener> listener(new LocalListener(fd, path, bound.st_dev, bound.st_ino));
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    *error = ListenError::kSystem;
    return nullptr;
  }
  *error = ListenError::kNone;
  return listener;
}

// Returns -1 when no connection is waiting, since the listening socket is non-blocking; a
// connection from another effective user is closed and the loop takes the next.
int LocalListener::Accept() {
  for (;;) {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return -1;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid())
      return connection;
    ::close(connection);
  }
}

// One deadline covers connecting, sending and reading; kReplied comes only when exactly replyBytes
// have arrived, never more, since each read asks for at most what is missing.
ExchangeResult ExchangeOnLocalSocket(const std::string& path, const std::string& request, size_t replyBytes,
                                     int timeoutMs, std::string* reply) {
  reply->clear();
  sockaddr_un address;
  if (!FillAddress(path, &address)) return ExchangeResult::kFailed;
  const int fd = NewSocket();
  if (fd < 0) return ExchangeResult::kFailed;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return ExchangeResult::kNotListening;
    if (errno != EAGAIN && errno != EINPROGRESS) return ExchangeResult::kFailed;
    // The listener's backlog is full: the connection completes once it accepts.
    if (!WaitFor(fd, POLLOUT, deadline)) return ExchangeResult::kTimedOut;
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0)
      return ExchangeResult::kNotListening;
  }

  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that would end the process.
    const ssize_t written = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (written > 0) {
      sent += static_cast<size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return ExchangeResult::kTimedOut;
    } else {
      // A peer that refuses a request closes the connection while it is sent.
      return errno == EPIPE || errno == ECONNRESET ? ExchangeResult::kClosedEarly : ExchangeResult::kFailed;
    }
  }

  char buffer[256];
  while (reply->size() < replyBytes) {
    // With replyBytes 300, the first read asks for 256 bytes and, once those arrive, the next for
    // 44.
    const size_t want = std::min(sizeof buffer, replyBytes - reply->size());
    const ssize_t got = ::recv(fd, buffer, want, 0);
    if (got > 0) {
      reply->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno == ECONNRESET) {
      return ExchangeResult::kClosedEarly;
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!WaitFor(fd, POLLIN, deadline)) return ExchangeResult::kTimedOut;
    } else {
      return ExchangeResult::kFailed;
    }
  }
  return ExchangeResult::kReplied;
}

}  // namespace nv
