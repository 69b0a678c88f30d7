/*
 * Counts UTF-8 characters, states the password limits as a sentence, and checks a typed password
 * against them, returning the message to show or an empty string.
 */
#include "core/password_rules.h"

#include "core/file_utils.h"
#include "core/messages.h"

namespace nv {

size_t CountCharacters(const std::string& utf8) {
  size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::string PasswordRulesText() {
  return "A password has " + std::to_string(kMinPasswordChars) + " to " + std::to_string(kMaxPasswordChars) +
         " characters, at most " + std::to_string(kMaxPasswordBytes) + " bytes in UTF-8.";
}

std::string CheckPasswordEntry(const std::string& password, bool confirm,
                               const std::string& confirmation) {
  if (password.empty()) return msg::kPasswordEmpty;
  size_t characters = CountCharacters(password);
  if (characters <= 5) return msg::kPasswordTooShort;
  // The mismatch check comes before the upper limits, so a too-long password with a differing
  // confirmation reports the mismatch.
  if (confirm && password != confirmation) return msg::kPasswordMismatch;
  // The edit takes 16 characters at most; the stored form must also fit 16 bytes.
  if (characters > kMaxPasswordChars || ToAnsi(password).size() > kMaxPasswordBytes)
    return msg::kPasswordTooLong;
  return "";
}

}  // namespace nv
