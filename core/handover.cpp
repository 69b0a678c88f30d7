/*
 * Encodes and decodes the handover message, maps pages to their command-line words and back, picks
 * where the socket lies and sends an encoded message. The table kPageWords backs the word
 * functions and the page check the decoder makes. EncodeHandover checks every limit before it
 * writes a byte. DecodeHandover checks each field as soon as its bytes have arrived, so a reader
 * can call it again as bytes accumulate and refuse bad input early. SendHandover turns the socket
 * exchange's outcome into a HandoverResult.
 */
#include "core/handover.h"

#include <cstdio>

#include "core/byte_order.h"
#include "platform/local_socket.h"

namespace nv {
namespace {

struct PageWord {
  HandoverPage page;
  const char* word;
};

constexpr PageWord kPageWords[] = {
    {HandoverPage::kShredder, "shredder"},
    {HandoverPage::kEncryptor, "encryptor"},
    {HandoverPage::kBackup, "backup"},
};

// A page value read from the wire is accepted only when it matches a table entry, so the cast to
// HandoverPage in DecodeHandover always yields a listed page.
bool IsPage(uint32_t value) {
  for (const PageWord& entry : kPageWords)
    if (static_cast<uint32_t>(entry.page) == value) return true;
  return false;
}

// The one path rule that the encoder and the decoder share.
bool IsAcceptablePath(std::string_view path) {
  return !path.empty() && path.size() <= kMaxHandoverPathBytes && path.front() == '/' &&
         path.find('\0') == std::string_view::npos;
}

void AppendU32(std::string* out, uint32_t value) {
  uint8_t bytes[4];
  PutU32(bytes, value);
  out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The caller must already have checked that four bytes are present at offset.
uint32_t ReadU32(std::string_view bytes, size_t offset) {
  return GetU32(reinterpret_cast<const uint8_t*>(bytes.data() + offset));
}

// 64-bit FNV-1a: a short, stable name for a data folder's path.
uint64_t NameHash(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

const char* HandoverPageWord(HandoverPage page) {
  for (const PageWord& entry : kPageWords)
    if (entry.page == page) return entry.word;
  // A page missing from the table gets the empty word.
  return "";
}

std::optional<HandoverPage> HandoverPageFromWord(std::string_view word) {
  for (const PageWord& entry : kPageWords)
    if (word == entry.word) return entry.page;
  return std::nullopt;
}

std::vector<std::string> HandoverPageWords() {
  std::vector<std::string> words;
  for (const PageWord& entry : kPageWords) words.emplace_back(entry.word);
  return words;
}

HandoverEncode EncodeHandover(const HandoverMessage& message, std::string* out) {
  out->clear();
  if (message.paths.empty()) return HandoverEncode::kNoPaths;
  if (message.paths.size() > kMaxHandoverPaths) return HandoverEncode::kTooManyPaths;
  // Adds the 12-byte header, then four length bytes plus the text for each path. Paths "/a" and
  // "/bc" give 12 + 6 + 7 = 25 bytes.
  size_t total = kHandoverHeaderBytes;
  for (const std::string& path : message.paths) {
    if (!IsAcceptablePath(path)) return HandoverEncode::kBadPath;
    total += 4 + path.size();
  }
  // Every limit is checked before anything is appended, so a refused message leaves *out empty.
  if (total > kMaxHandoverMessageBytes) return HandoverEncode::kTooLarge;
  out->reserve(total);
  AppendU32(out, kHandoverMagic);
  AppendU32(out, static_cast<uint32_t>(message.page));
  AppendU32(out, static_cast<uint32_t>(message.paths.size()));
  for (const std::string& path : message.paths) {
    AppendU32(out, static_cast<uint32_t>(path.size()));
    out->append(path);
  }
  return HandoverEncode::kOk;
}

HandoverDecode DecodeHandover(std::string_view bytes, HandoverMessage* out) {
  // Past the ceiling, the bytes can never become a message, so the reader stops buffering them.
  if (bytes.size() > kMaxHandoverMessageBytes) return HandoverDecode::kMalformed;
  // Each header field is judged as soon as it is complete, so a wrong magic is refused after four
  // bytes.
  if (bytes.size() < 4) return HandoverDecode::kIncomplete;
  if (ReadU32(bytes, 0) != kHandoverMagic) return HandoverDecode::kMalformed;
  if (bytes.size() < 8) return HandoverDecode::kIncomplete;
  const uint32_t page = ReadU32(bytes, 4);
  if (!IsPage(page)) return HandoverDecode::kMalformed;
  if (bytes.size() < kHandoverHeaderBytes) return HandoverDecode::kIncomplete;
  const uint32_t count = ReadU32(bytes, 8);
  if (count == 0 || count > kMaxHandoverPaths) return HandoverDecode::kMalformed;

  HandoverMessage message;
  message.page = static_cast<HandoverPage>(page);
  size_t offset = kHandoverHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    // Every advance of offset was checked against bytes.size() beforehand, so this subtraction
    // cannot wrap.
    if (bytes.size() - offset < 4) return HandoverDecode::kIncomplete;
    const uint32_t length = ReadU32(bytes, offset);
    offset += 4;
    if (length == 0 || length > kMaxHandoverPathBytes) return HandoverDecode::kMalformed;
    // A declared length that would carry the message past the ceiling is refused before its bytes
    // arrive, so they are never awaited.
    if (offset + length > kMaxHandoverMessageBytes) return HandoverDecode::kMalformed;
    if (bytes.size() - offset < length) return HandoverDecode::kIncomplete;
    const std::string_view path = bytes.substr(offset, length);
    if (!IsAcceptablePath(path)) return HandoverDecode::kMalformed;
    message.paths.emplace_back(path);
    offset += length;
  }
  // Bytes after the last path make the whole thing malformed.
  if (offset != bytes.size()) return HandoverDecode::kMalformed;
  *out = std::move(message);
  return HandoverDecode::kComplete;
}

HandoverPlace HandoverSocketPlace(const std::string& runtimeFolder, const std::string& appDataFolder) {
  // "/handover-", sixteen hex digits and ".sock" make 31 characters, which fits in 40 with the
  // terminating zero.
  char name[40];
  std::snprintf(name, sizeof name, "/handover-%016llx.sock",
                static_cast<unsigned long long>(NameHash(appDataFolder)));
  // The runtime folder is tried first. An unknown runtime folder gives an empty candidate, which
  // is skipped below like any relative one.
  for (const std::string& folder : {runtimeFolder.empty() ? std::string() : runtimeFolder + "/norvane",
                                    appDataFolder + "/run"}) {
    if (folder.empty() || folder.front() != '/') continue;
    const std::string path = folder + name;
    // The first candidate whose full path fits a socket address wins. When none fits, the empty
    // place is returned.
    if (path.size() <= kMaxLocalSocketPathBytes) return {folder, path};
  }
  return {};
}

HandoverResult SendHandover(const std::string& socketPath, const std::string& encoded, int timeoutMs) {
  std::string reply;
  switch (ExchangeOnLocalSocket(socketPath, encoded, 1, timeoutMs, &reply)) {
    case ExchangeResult::kReplied:
      // Any reply byte other than the acknowledgement counts as a refusal.
      return reply[0] == kHandoverAcknowledgement ? HandoverResult::kAcknowledged : HandoverResult::kRefused;
    case ExchangeResult::kNotListening: return HandoverResult::kNotListening;
    case ExchangeResult::kClosedEarly: return HandoverResult::kRefused;
    case ExchangeResult::kTimedOut: return HandoverResult::kNoAnswer;
    // Falls through to the common kFailed return below.
    case ExchangeResult::kFailed: break;
  }
  return HandoverResult::kFailed;
}

}  // namespace nv
