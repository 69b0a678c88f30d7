// The local socket between the command-line tool and the windowed program:
// the private folder, a listener that replaces only what is a stale socket,
// and the client's exchange with each kind of peer.
#include "platform/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/platform/file_bytes.h"
#include "tests/platform/temp_dir.h"

namespace nv {
namespace {

// lstat, not stat, so a symlink reports its own mode; a failed call is recorded as a test failure
// and the zeroed mode is returned.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// A socket file that no process listens on, as a killed program leaves it.
void LeaveStaleSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most the array size minus one is copied, so the zero-initialised address stays terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  // bind alone creates the socket file; closing without listen leaves a file that nothing accepts
  // on.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Serves one connection on its own thread: reads what the client sends, then
// answers reply (nothing: closes at once).
class OnePeer {
 public:
  // The thread captures this and writes received_, which is declared before thread_ and so exists
  // before the thread starts.
  OnePeer(LocalListener& listener, std::string reply)
      : thread_([&listener, reply = std::move(reply), this] {
          pollfd entry{listener.fd(), POLLIN, 0};
          // Waits up to 5 s for a client; if none comes the thread ends without accepting, so the
          // destructor's join still returns.
          if (::poll(&entry, 1, 5000) != 1) return;
          const int fd = listener.Accept();
          if (fd < 0) return;
          char buffer[64];
          pollfd readable{fd, POLLIN, 0};
          // Reads until five bytes (the length of "hello") have come, the client closes, or 5 s
          // pass; chunks are appended so a message split over several recv calls arrives whole.
          while (received_.size() < 5 && ::poll(&readable, 1, 5000) == 1) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            received_.append(buffer, static_cast<size_t>(got));
          }
          if (!reply.empty()) {
            // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE in the test
            // process.
            EXPECT_EQ(::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL), ssize_t(reply.size()));
          }
          ::close(fd);
        }) {}
  // Joining here keeps the thread from outliving received_ and the listener it uses.
  ~OnePeer() { Join(); }
  void Join() {
    // joinable makes a second call, from the destructor after an explicit Join, do nothing.
    if (thread_.joinable()) thread_.join();
  }
  const std::string& received() const { return received_; }

 private:
  std::string received_;
  std::thread thread_;
};

// A missing folder is made with mode 0700 and an open existing one narrowed to 0700; a symlink,
// even to a good folder, and a plain file are refused.
TEST(LocalSocketTest, APrivateFolderIsMadeOrClosedToOthersAndNeverALink) {
  testing::TempDir dir;
  const std::string made = dir.path() + "/made";
  ASSERT_TRUE(MakePrivateFolder(made));
  EXPECT_EQ(ModeOf(made) & 0777, 0700u);

  const std::string open = dir.path() + "/open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  ASSERT_TRUE(MakePrivateFolder(open));
  EXPECT_EQ(ModeOf(open) & 0777, 0700u);

  const std::string link = dir.path() + "/link";
  std::filesystem::create_directory_symlink(made, link);
  EXPECT_FALSE(MakePrivateFolder(link));
  testing::WriteBytes(dir.path() + "/file", "x");
  EXPECT_FALSE(MakePrivateFolder(dir.path() + "/file"));
}

TEST(LocalSocketTest, AStaleSocketIsReplacedAndAnyOtherFileStays) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/s.sock";
  LeaveStaleSocket(path);
  // Seeded with a value Listen must overwrite, so reading kNone below proves success sets it.
  ListenError error = ListenError::kSystem;
  auto listener = LocalListener::Listen(path, &error);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(error, ListenError::kNone);
  EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
  // The socket file is readable and writable by its owner only.
  EXPECT_EQ(ModeOf(path) & 0777, 0600u);

  // A second listener on the live socket is refused and leaves it alone.
  EXPECT_EQ(LocalListener::Listen(path, &error), nullptr);
  EXPECT_EQ(error, ListenError::kInUse);
  std::string reply;
  // The live listener still answers, showing the refused second Listen left the socket in place.
  EXPECT_EQ(ExchangeOnLocalSocket(path, "", 0, 1000, &reply), ExchangeResult::kReplied);

  listener.reset();
  // symlink_status looks at the path itself, so even a dangling leftover would count as existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));

  testing::WriteBytes(path, "not a socket");
  // A regular file at the path is refused with kNotASocket and its content is left as it was.
  EXPECT_EQ(LocalListener::Listen(path, &error), nullptr);
  EXPECT_EQ(error, ListenError::kNotASocket);
  EXPECT_EQ(testing::ReadBytes(path), "not a socket");

  EXPECT_EQ(LocalListener::Listen(dir.path() + "/" + std::string(kMaxLocalSocketPathBytes, 'n'), &error), nullptr);
  EXPECT_EQ(error, ListenError::kPathTooLong);
}

// The socket file is swapped for a regular file after Listen; the listener's destructor must see
// it is no longer its socket and leave it.
TEST(LocalSocketTest, TheListenerRemovesOnlyTheSocketItMade) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/s.sock";
  auto listener = LocalListener::Listen(path);
  ASSERT_NE(listener, nullptr);
  std::filesystem::remove(path);
  testing::WriteBytes(path, "someone else's");
  listener.reset();
  EXPECT_EQ(testing::ReadBytes(path), "someone else's");
}

TEST(LocalSocketTest, TheExchangeTellsEachKindOfPeerApart) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/s.sock";
  std::string reply;
  // kNotListening covers both a missing path and a stale socket file.
  EXPECT_EQ(ExchangeOnLocalSocket(path, "hello", 1, 1000, &reply), ExchangeResult::kNotListening);
  LeaveStaleSocket(path);
  EXPECT_EQ(ExchangeOnLocalSocket(path, "hello", 1, 1000, &reply), ExchangeResult::kNotListening);

  auto listener = LocalListener::Listen(path);
  ASSERT_NE(listener, nullptr);
  {
    OnePeer peer(*listener, "A");
    EXPECT_EQ(ExchangeOnLocalSocket(path, "hello", 1, 5000, &reply), ExchangeResult::kReplied);
    EXPECT_EQ(reply, "A");
    peer.Join();
    EXPECT_EQ(peer.received(), "hello");
  }
  {
    OnePeer peer(*listener, "");
    // The peer reads and closes without answering, which the client reports as kClosedEarly.
    EXPECT_EQ(ExchangeOnLocalSocket(path, "hello", 1, 5000, &reply), ExchangeResult::kClosedEarly);
  }
  // Accepted by no one: the reply never comes.
  EXPECT_EQ(ExchangeOnLocalSocket(path, "hello", 1, 200, &reply), ExchangeResult::kTimedOut);
}

}  // namespace
}  // namespace nv
