// The rules every front end applies to a typed password before it is used.
#pragma once

#include <string>

namespace nv {

constexpr size_t kMaxPasswordChars = 16;
constexpr size_t kMinPasswordChars = 6;
constexpr size_t kMaxPasswordBytes = 16;

// The rules in a sentence, for a prompt to state before it asks: "A password
// has 6 to 16 characters, at most 16 bytes in UTF-8."
std::string PasswordRulesText();

// Checks a typed password (UTF-8), in this order: empty (msg::kPasswordEmpty),
// 5 characters or fewer (kPasswordTooShort), with confirm set a confirmation
// that differs in any way (kPasswordMismatch), more than 16 characters or a
// stored form over 16 bytes (kPasswordTooLong). Returns "" when accepted, else
// the message to show (core/messages.h).
std::string CheckPasswordEntry(const std::string& password, bool confirm,
                               const std::string& confirmation);

// Number of characters (Unicode code points) of a UTF-8 text.
size_t CountCharacters(const std::string& utf8);

}  // namespace nv
