/*
 * Decodes UTF-8 one sequence at a time with DecodeUtf8 and rebuilds text through AppendUtf8 and
 * AppendUtf16, which all the public converters share. The lenient pair turns each byte DecodeUtf8
 * refuses into a unit in 0xDC80–0xDCFF and maps that range back to the byte. The strict pair
 * returns false at the first malformed sequence or unpaired surrogate, leaving out holding what
 * was converted before it.
 */
#include "core/utf16.h"

namespace nv {
namespace {

// A refused byte b becomes kEscapeBase + b. Bytes below 0x80 always decode as themselves, so
// escapes fall in 0xDC80–0xDCFF; for example, 0xFF becomes 0xDCFF.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Length of the well-formed UTF-8 sequence at text[i] and its code point; 0
// when the byte does not start one (overlong forms and surrogates are invalid).
size_t DecodeUtf8(const std::string& text, size_t i, char32_t* code) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t length;
  char32_t value, minimum;
  // Example: in C3 A9, lead & 0xE0 == 0xC0, giving length 2 and value 0x03; the continuation adds
  // 0x29, so (0x03 << 6) | 0x29 = 0xE9. C0 80 gives value 0, which is below minimum 0x80, so that
  // overlong form is refused.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused rather than read past it.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Minimum rejects overlong encodings, the bound rejects 4-byte forms above U+10FFFF, and
  // surrogates never appear in well-formed UTF-8.
  if (value < minimum || value > 0x10FFFF || IsSurrogate(value)) return 0;
  *code = value;
  return length;
}

void AppendUtf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void AppendUtf16(char32_t code, std::u16string* out) {
  if (code < 0x10000) {
    out->push_back(static_cast<char16_t>(code));
  } else {
    // Example: U+1F600 minus 0x10000 is 0xF600; its top 10 bits (0x3D) give 0xD83D, and its low 10
    // bits (0x200) give 0xDE00.
    code -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  }
}

// True when units[i] and units[i + 1] form a surrogate pair; *code is its code point.
bool DecodePair(const std::u16string& units, size_t i, char32_t* code) {
  // The size check comes before units[i + 1] is read, so a high surrogate at the end is treated as
  // unpaired.
  if (!IsHighSurrogate(units[i]) || i + 1 >= units.size() || !IsLowSurrogate(units[i + 1])) return false;
  *code = 0x10000 + ((static_cast<char32_t>(units[i]) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
  return true;
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::u16string units;
  // Each UTF-8 byte yields at most one UTF-16 unit (a 4-byte sequence gives two), so this reserve
  // is never exceeded.
  units.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    size_t length = DecodeUtf8(utf8, i, &code);
    if (length == 0) {
      units.push_back(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(utf8[i])));
      ++i;
      continue;
    }
    AppendUtf16(code, &units);
    i += length;
  }
  return units;
}

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t unit = units[i];
    char32_t code = 0;
    // Pairs are tried before escapes, because the low half of a pair may also lie in
    // 0xDC80–0xDCFF.
    if (DecodePair(units, i, &code)) {
      AppendUtf8(code, &out);
      ++i;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      out.push_back(static_cast<char>(unit - kEscapeBase));
    } else if (IsSurrogate(unit)) {
      AppendUtf8(kReplacement, &out);
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

// Builds the whole lenient conversion and counts its units, so each escaped byte counts as one
// unit.
size_t Utf16Length(const std::string& utf8) { return Utf8ToUtf16(utf8).size(); }

bool StrictUtf8ToUtf16(const std::string& text, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    size_t length = DecodeUtf8(text, i, &code);
    if (length == 0) return false;
    AppendUtf16(code, out);
    i += length;
  }
  return true;
}

bool StrictUtf16ToUtf8(const std::u16string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = 0;
    if (DecodePair(text, i, &code)) {
      ++i;
    } else if (IsSurrogate(text[i])) {
      return false;
    } else {
      code = text[i];
    }
    AppendUtf8(code, out);
  }
  return true;
}

size_t Utf8SequenceLength(const std::string& text, size_t i) {
  char32_t code = 0;
  return DecodeUtf8(text, i, &code);
}

}  // namespace nv
