/*
 * Decodes, classifies, measures and cuts UTF-8 text, keeping nothing between calls. DecodeRune is
 * the strict decoder that the walks over text share. Its answer 0 makes Valid refuse the text,
 * while the counting and cutting functions take the byte there as a unit of its own.
 * IncompleteTailLength and CutHeadLength judge bytes by their bit pattern alone, because the
 * broken pieces they measure would not decode.
 */
#include "internal/base/utf8.h"

namespace velmar::base::utf8 {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// i must be below text.size(), as the lead byte is read before any length check. rune is written
// only on success.
size_t DecodeRune(std::string_view text, size_t i, char32_t& rune) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    rune = lead;
    return 1;
  }
  size_t n;
  char32_t r;
  // Leads 0xC0 and 0xC1 could only begin overlong ASCII, and leads above 0xF4 only values past
  // U+10FFFF, so they fall through to 0 like stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    r = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    r = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    r = lead & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
    r = (r << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest value that needs n bytes; a lower one is overlong. E0 80 80 has the right shape
  // but yields 0, below 0x800, and is refused.
  const char32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  rune = r;
  return n;
}

bool Valid(std::string_view text) {
  char32_t rune;
  for (size_t i = 0; i < text.size();) {
    const size_t n = DecodeRune(text, i, rune);
    // Returning here also keeps the loop finite, since a step of 0 would never move i.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t IncompleteTailLength(std::string_view text) {
  // A character is at most 4 bytes, so its lead byte is among the last 3 when it is unfinished.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // The length the lead byte announces. For "ok\xE6\x96" back reaches 2 and want is 3, so two
    // bytes are unfinished.
    const size_t want = byte >= 0xF8 ? 0 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return want > back ? back : 0;
  }
  return 0;
}

size_t CutHeadLength(std::string_view text) {
  // A character has at most 3 continuation bytes; any beyond those belong to no character.
  size_t n = 0;
  while (n < 3 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return n;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool IsPrint(char32_t r) {
  // Answered first because IsSpace below would refuse U+0020 with the other spaces.
  if (r == ' ') return true;
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return false;  // C0, DEL, C1
  if (IsSpace(r)) return false;
  switch (r) {
    case 0xAD:  // soft hyphen
    case 0x61C:
    case 0x6DD:
    case 0x70F:
    case 0x180E:
    case 0xFEFF:  // byte order mark
      return false;
    default:
      break;
  }
  if (r >= 0x600 && r <= 0x605) return false;
  if (r >= 0x200B && r <= 0x200F) return false;    // zero-width and direction marks
  if (r >= 0x202A && r <= 0x202E) return false;    // direction embeddings
  if (r >= 0x2060 && r <= 0x206F) return false;    // invisible operators, direction isolates
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;    // interlinear annotation
  if (r >= 0xE000 && r <= 0xF8FF) return false;    // private use
  if (r >= 0xF0000) return false;                  // supplementary private use
  // The mask drops the plane and the lowest bit, so one test covers both code points in every
  // plane.
  if ((r & 0xFFFE) == 0xFFFE) return false;        // non-characters U+xxFFFE, U+xxFFFF
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;    // non-characters
  if (r >= 0xE0000 && r <= 0xE007F) return false;  // tags
  return true;
}

void AppendRune(std::string& out, char32_t rune) {
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = 0xFFFD;
  const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (rune < 0x80) {
    put(rune);
  } else if (rune < 0x800) {
    // U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    put(0xC0 | (rune >> 6));
    put(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    put(0xE0 | (rune >> 12));
    put(0x80 | ((rune >> 6) & 0x3F));
    put(0x80 | (rune & 0x3F));
  } else {
    put(0xF0 | (rune >> 18));
    put(0x80 | ((rune >> 12) & 0x3F));
    put(0x80 | ((rune >> 6) & 0x3F));
    put(0x80 | (rune & 0x3F));
  }
}

size_t CharacterBoundary(std::string_view text, size_t cut) {
  if (cut >= text.size()) return text.size();
  if (!IsContinuationByte(text[cut])) return cut;
  constexpr size_t kMaxCharacterBytes = 4;
  for (size_t back = 1; back < kMaxCharacterBytes && back <= cut; ++back) {
    const size_t start = cut - back;
    if (IsContinuationByte(text[start])) continue;
    char32_t rune = 0;
    const size_t length = DecodeRune(text, start, rune);
    // The character found covers the cut only if it ends beyond it. In "ab中文" with cut 4, start is
    // 2 and length 3, and 5 > 4 moves the cut to 2. A malformed sequence has length 0 and leaves
    // the cut alone.
    return start + length > cut ? start : cut;
  }
  return cut;
}

size_t CharacterPrefixLength(std::string_view text, size_t max_characters) {
  size_t at = 0;
  for (size_t n = 0; n < max_characters && at < text.size(); ++n) {
    char32_t rune = 0;
    const size_t width = DecodeRune(text, at, rune);
    // A malformed byte still advances by one, or the loop would stay on it until max_characters
    // ran out.
    at += width == 0 ? 1 : width;
  }
  return at;
}

std::string_view PrefixWithin(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The result is a view into the caller's bytes, and may be empty for a positive limit: "中"
  // within 2 bytes gives "".
  return text.substr(0, CharacterBoundary(text, max_bytes));
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    char32_t rune = 0;
    const size_t width = DecodeRune(text, at, rune);
    at += width == 0 ? 1 : width;
  }
  return count;
}

}  // namespace velmar::base::utf8
