// The hand-over message read as the windowed program reads what arrives on
// its socket, and the socket's place.
#include "core/handover.h"

#include <gtest/gtest.h>

#include "core/byte_order.h"

namespace nv {
namespace {

// The value as four bytes in the order PutU32 writes them, so messages can be built by joining
// strings.
std::string U32(uint32_t value) {
  uint8_t bytes[4];
  PutU32(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

// A message assembled field by field, so a test can break any of them.
std::string Raw(uint32_t magic, uint32_t page, uint32_t count, const std::vector<std::string>& paths) {
  // The magic, the page and the path count, then each path as its 32-bit length followed by its
  // bytes with no terminator; count is written as given, so it may disagree with the paths
  // supplied.
  std::string bytes = U32(magic) + U32(page) + U32(count);
  for (const std::string& path : paths) bytes += U32(static_cast<uint32_t>(path.size())) + path;
  return bytes;
}

TEST(HandoverTest, AMessageComesBackWholeAndEveryShorterBeginningIsIncomplete) {
  const HandoverMessage sent{HandoverPage::kEncryptor, {"/home/ann/Desktop/a b.txt", "/srv/ü/Folder", "/"}};
  std::string bytes;
  ASSERT_EQ(EncodeHandover(sent, &bytes), HandoverEncode::kOk);
  // The encoder writes exactly that layout, with kEncryptor as page 2.
  EXPECT_EQ(bytes, Raw(kHandoverMagic, 2, 3, sent.paths));

  HandoverMessage received;
  ASSERT_EQ(DecodeHandover(bytes, &received), HandoverDecode::kComplete);
  EXPECT_EQ(received.page, HandoverPage::kEncryptor);
  EXPECT_EQ(received.paths, sent.paths);
  // Every strict prefix, from zero bytes up, must read as incomplete rather than malformed, so a
  // reader can keep appending what arrives and decode again; one byte past a complete message is
  // malformed.
  for (size_t size = 0; size < bytes.size(); ++size)
    EXPECT_EQ(DecodeHandover(std::string_view(bytes).substr(0, size), &received), HandoverDecode::kIncomplete)
        << size;
  EXPECT_EQ(DecodeHandover(bytes + "x", &received), HandoverDecode::kMalformed);
}

TEST(HandoverTest, EveryBrokenFieldIsMalformedAsSoonAsItArrives) {
  const std::string longest(kMaxHandoverPathBytes, 'a');
  // One byte over the limit, since longest alone is exactly kMaxHandoverPathBytes.
  const std::string tooLong = "/" + longest;
  // Each case breaks one field: pages 0 and 4 lie outside those used in valid messages here, a
  // count of zero or above kMaxHandoverPaths is refused, and a path must be non-empty, absolute
  // and free of zero bytes.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"magic", Raw(kHandoverMagic + 1, 1, 1, {"/a"})},
      {"page 0", Raw(kHandoverMagic, 0, 1, {"/a"})},
      {"page 4", Raw(kHandoverMagic, 4, 1, {"/a"})},
      {"no paths", Raw(kHandoverMagic, 1, 0, {})},
      {"too many paths", Raw(kHandoverMagic, 1, kMaxHandoverPaths + 1, {"/a"})},
      {"empty path", Raw(kHandoverMagic, 1, 1, {""})},
      {"relative path", Raw(kHandoverMagic, 3, 1, {"a/b"})},
      {"zero byte", Raw(kHandoverMagic, 3, 1, {std::string("/a\0b", 4)})},
      {"path too long", U32(kHandoverMagic) + U32(1) + U32(1) + U32(kMaxHandoverPathBytes + 1)},
      {"length of 4 GiB", U32(kHandoverMagic) + U32(1) + U32(1) + U32(0xFFFFFFFF)},
      {"trailing bytes", Raw(kHandoverMagic, 1, 1, {"/a", "/b"})},
  };
  // The "path too long" and "4 GiB" cases end right after the length field, so the decoder must
  // refuse from the length alone without waiting for path bytes.
  for (const auto& c : cases) {
    HandoverMessage received;
    EXPECT_EQ(DecodeHandover(c.bytes, &received), HandoverDecode::kMalformed) << c.what;
  }
  // The longest path passes; one byte more is refused on both sides.
  HandoverMessage received;
  // "/" plus kMaxHandoverPathBytes - 1 bytes is exactly at the limit and decodes completely.
  EXPECT_EQ(DecodeHandover(Raw(kHandoverMagic, 1, 1, {"/" + longest.substr(1)}), &received),
            HandoverDecode::kComplete);
  std::string bytes;
  EXPECT_EQ(EncodeHandover({HandoverPage::kShredder, {tooLong}}, &bytes), HandoverEncode::kBadPath);
  EXPECT_EQ(EncodeHandover({HandoverPage::kShredder, {"relative"}}, &bytes), HandoverEncode::kBadPath);
  EXPECT_EQ(EncodeHandover({HandoverPage::kShredder, {}}, &bytes), HandoverEncode::kNoPaths);
  // bytes stays empty after each refused encode.
  EXPECT_TRUE(bytes.empty());
}

TEST(HandoverTest, TheCountAndTheTotalSizeAreBounded) {
  std::string bytes;
  // Exactly kMaxHandoverPaths paths encode; one more is refused by its count.
  HandoverMessage many{HandoverPage::kBackup, std::vector<std::string>(kMaxHandoverPaths, "/a")};
  EXPECT_EQ(EncodeHandover(many, &bytes), HandoverEncode::kOk);
  many.paths.push_back("/a");
  EXPECT_EQ(EncodeHandover(many, &bytes), HandoverEncode::kTooManyPaths);

  // Long paths within the count that add up past the size limit.
  const std::string path = "/" + std::string(kMaxHandoverPathBytes - 1, 'p');
  // How many records of four length bytes and a maximum-length path fit after the header; one
  // record more keeps the count legal but passes kMaxHandoverMessageBytes.
  const size_t fitting = (kMaxHandoverMessageBytes - kHandoverHeaderBytes) / (4 + path.size());
  HandoverMessage large{HandoverPage::kBackup, std::vector<std::string>(fitting + 1, path)};
  EXPECT_EQ(EncodeHandover(large, &bytes), HandoverEncode::kTooLarge);
  // What a sender that ignores the limit would send is refused once the limit
  // is passed, before the rest arrives.
  std::string oversized = Raw(kHandoverMagic, 3, static_cast<uint32_t>(fitting + 1), large.paths);
  HandoverMessage received;
  // Cut just past the limit the prefix is malformed, and cut ten bytes short of it the prefix is
  // malformed too, so the refusal does not wait for the limit to be reached in received bytes.
  EXPECT_EQ(DecodeHandover(std::string_view(oversized).substr(0, kMaxHandoverMessageBytes + 1), &received),
            HandoverDecode::kMalformed);
  EXPECT_EQ(DecodeHandover(std::string_view(oversized).substr(0, kMaxHandoverMessageBytes - 10), &received),
            HandoverDecode::kMalformed);
}

TEST(HandoverTest, PageWordsNameEachPage) {
  // Each page word maps to a page and back to the same word.
  for (const std::string& word : HandoverPageWords()) {
    const std::optional<HandoverPage> page = HandoverPageFromWord(word);
    ASSERT_TRUE(page.has_value()) << word;
    EXPECT_EQ(HandoverPageWord(*page), word);
  }
  EXPECT_EQ(HandoverPageWords(), (std::vector<std::string>{"shredder", "encryptor", "backup"}));
  EXPECT_FALSE(HandoverPageFromWord("locker").has_value());
}

TEST(HandoverTest, TheSocketLiesInTheRuntimeFolderWhenItFitsElseInTheDataFolder) {
  const std::string data = "/home/ann/.local/share/Norvane";
  // The runtime folder gets a "norvane" subfolder, and the socket's name inside it begins with
  // "handover-".
  const HandoverPlace runtime = HandoverSocketPlace("/run/user/1000", data);
  EXPECT_EQ(runtime.folder, "/run/user/1000/norvane");
  EXPECT_EQ(runtime.socketPath.rfind(runtime.folder + "/handover-", 0), 0u) << runtime.socketPath;
  // Another data folder, another socket.
  EXPECT_NE(HandoverSocketPlace("/run/user/1000", data + "2").socketPath, runtime.socketPath);

  const std::string longRuntime = "/run/" + std::string(80, 'r');
  // An empty runtime folder, one too long for a socket path and a relative one all fall back to a
  // "run" folder inside the data folder.
  for (const std::string& runtimeFolder : {std::string(), longRuntime, std::string("relative")}) {
    const HandoverPlace place = HandoverSocketPlace(runtimeFolder, data);
    EXPECT_EQ(place.folder, data + "/run") << runtimeFolder;
    // On Linux a Unix socket path is held in 108 bytes with its terminating zero, leaving 107 for
    // the text.
    EXPECT_LE(place.socketPath.size(), 107u);
  }
  // When neither place gives a path short enough, socketPath is empty.
  EXPECT_TRUE(HandoverSocketPlace(longRuntime, "/" + std::string(90, 'd')).socketPath.empty());
}

}  // namespace
}  // namespace nv
