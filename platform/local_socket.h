// Unix-domain stream sockets between processes of one user: a private folder
// for the socket file, a listener that replaces only a stale socket, and a
// client that sends one request and waits for a short reply.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace nv {

// The longest path a Unix-domain socket address holds (sun_path without its
// terminating zero).
constexpr size_t kMaxLocalSocketPathBytes = 107;

// Creates folder with mode 0700 when it is missing. True when it is then a
// folder (not a link to one) owned by this user that no one else may enter;
// group and other permissions of an existing folder of this user are
// removed. False for a folder of another user, a link or any other file.
bool MakePrivateFolder(const std::string& folder);

enum class ListenError {
  kNone,
  kPathTooLong,  // longer than kMaxLocalSocketPathBytes
  kInUse,        // another process listens there
  kNotASocket,   // a file that is no socket holds the name; it is left alone
  kSystem,       // the socket could not be created, bound or listened on
};

class LocalListener {
 public:
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Listens at path, whose folder the caller made private (MakePrivateFolder).
  // A socket file that no process listens on any more is replaced; any other
  // file at path stays. The socket file gets mode 0600. Null on failure, with
  // the reason in *error when error is given.
  static std::unique_ptr<LocalListener> Listen(const std::string& path, ListenError* error = nullptr);

  // The listening descriptor (non-blocking, close-on-exec), readable when a
  // connection waits.
  int fd() const { return fd_; }

  // Takes one waiting connection of a process of this user: its descriptor
  // (non-blocking, close-on-exec), which the caller closes. -1 when none is
  // waiting. Connections of other users are closed at once and skipped.
  int Accept();

 private:
  LocalListener(int fd, std::string path, dev_t device, ino_t inode)
      : fd_(fd), path_(std::move(path)), device_(device), inode_(inode) {}

  int fd_;
  std::string path_;
  // The socket file this listener made; the destructor removes the name only
  // while it still holds that file.
  dev_t device_;
  ino_t inode_;
};

enum class ExchangeResult {
  kReplied,          // the whole reply arrived
  kNotListening,     // no socket at path, or no process listens on it
  kClosedEarly,      // the peer closed before the whole reply arrived
  kTimedOut,         // the request or the reply took longer than allowed
  kFailed,           // any other failure of the connection
};

// Connects to the socket at path, sends request whole and reads a reply of
// replyBytes bytes into *reply, all within timeoutMs.
ExchangeResult ExchangeOnLocalSocket(const std::string& path, const std::string& request, size_t replyBytes,
                                     int timeoutMs, std::string* reply);

}  // namespace nv
