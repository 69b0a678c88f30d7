// Paths handed from the command-line tool (which the file managers' menus
// call) to the running windowed program: the page they go to and the paths,
// in one message over a Unix-domain socket of the user's data folder. The
// program acknowledges a message it accepted with one byte and closes the
// connection; it drops a malformed one without an answer.
//
// Message, little-endian:
//   u32 kHandoverMagic, u32 page (HandoverPage), u32 path count,
//   then per path: u32 byte length, the path's bytes (absolute, no zero byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace nv {

enum class HandoverPage : uint32_t { kShredder = 1, kEncryptor = 2, kBackup = 3 };

// The command line's words for the pages: "shredder", "encryptor", "backup".
const char* HandoverPageWord(HandoverPage page);
std::optional<HandoverPage> HandoverPageFromWord(std::string_view word);
// Every page's word, in the order above.
std::vector<std::string> HandoverPageWords();

struct HandoverMessage {
  HandoverPage page = HandoverPage::kShredder;
  std::vector<std::string> paths;
};

constexpr uint32_t kHandoverMagic = 0x4F48564E;  // "NVHO"
constexpr size_t kHandoverHeaderBytes = 12;
constexpr size_t kMaxHandoverPaths = 10000;
constexpr size_t kMaxHandoverPathBytes = kMaxPathBytes;
// Bounds what the program buffers for one connection, whatever the counts say.
constexpr size_t kMaxHandoverMessageBytes = 4u << 20;
// The program's answer to a message it accepted.
constexpr char kHandoverAcknowledgement = 'A';

enum class HandoverEncode {
  kOk,
  kNoPaths,
  kTooManyPaths,  // more than kMaxHandoverPaths
  kBadPath,       // empty, relative, holding a zero byte or longer than kMaxHandoverPathBytes
  kTooLarge,      // more than kMaxHandoverMessageBytes in all
};

// The message's bytes in *out when it keeps every limit; *out is cleared
// otherwise.
HandoverEncode EncodeHandover(const HandoverMessage& message, std::string* out);

enum class HandoverDecode { kIncomplete, kComplete, kMalformed };

// Reads a message from the bytes received so far. kIncomplete while a well-
// formed beginning lacks its rest; kComplete with *out filled when bytes are
// exactly one message; kMalformed as soon as a field breaks a rule (magic,
// page, count, a length or a path), the whole would exceed
// kMaxHandoverMessageBytes, or bytes follow the message.
HandoverDecode DecodeHandover(std::string_view bytes, HandoverMessage* out);

// Where the socket of the windowed program with the data folder appDataFolder
// lies: in runtimeFolder/norvane when the runtime folder is known and the
// path fits a socket address, else in appDataFolder/run. The socket's name
// tells data folders apart, so two programs on two data folders never share
// one. socketPath is empty when neither place fits.
struct HandoverPlace {
  std::string folder;
  std::string socketPath;
};
HandoverPlace HandoverSocketPlace(const std::string& runtimeFolder, const std::string& appDataFolder);

enum class HandoverResult {
  kAcknowledged,  // the program took the paths
  kNotListening,  // no program listens at the socket
  kRefused,       // the connection closed without an acknowledgement
  kNoAnswer,      // no acknowledgement within the time allowed
  kFailed,        // the socket failed otherwise
};

// Sends an encoded message to the program listening at socketPath and waits
// up to timeoutMs for its acknowledgement.
HandoverResult SendHandover(const std::string& socketPath, const std::string& encoded, int timeoutMs);

}  // namespace nv
