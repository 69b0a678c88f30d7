/*
 * Expands the message patterns declared in the header and names each operation for the progress
 * dialog, with decrypting as the fallback title and caption.
 */
#include "core/messages.h"

namespace nv::msg {

std::string FormatText(const char* pattern, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  // A "%" not followed by "s" or "%" is copied as it is, and so is a trailing one. For example,
  // "%s of %s%%" with "3" and "4" gives "3 of 4%", and any arguments left over are ignored.
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) out += *next++;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

const char* OperationTitle(OperationKind kind) {
  switch (kind) {
    case OP_ENCRYPT: return "Encrypting - Norvane";
    case OP_SHRED: return "Shredding - Norvane";
    case OP_BACKUP: return "Doing backup - Norvane";
    case OP_RECOVERY: return "Doing recovery - Norvane";
    default: return "Decrypting - Norvane";
  }
}

const char* OperationCaption(OperationKind kind) {
  switch (kind) {
    case OP_ENCRYPT: return "Encrypting";
    case OP_SHRED: return "Shredding";
    case OP_BACKUP: return "Doing backup";
    case OP_RECOVERY: return "Doing recovery";
    default: return "Decrypting";
  }
}

}  // namespace nv::msg
