#include "internal/longmemory/search_text.h"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "internal/base/text.h"

namespace velmar::longmemory {
namespace {

bool splitsFields(UChar32 c) {
  if (u_isUWhiteSpace(c) || u_ispunct(c)) return true;
  const int8_t type = u_charType(c);
  return type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL ||
         type == U_OTHER_SYMBOL;
}

// The code points of text, each as its UTF-8 bytes.
std::vector<std::string_view> codePoints(std::string_view text) {
  std::vector<std::string_view> points;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    points.push_back(text.substr(at, i - at));
  }
  return points;
}

UChar32 codePoint(std::string_view bytes) {
  UChar32 c = 0;
  int32_t i = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), i, static_cast<int32_t>(bytes.size()), c);
  return c;
}

void addField(const std::vector<std::string_view>& field, std::set<std::string>& tokens) {
  if (field.empty()) return;
  std::string whole;
  for (std::string_view point : field) whole.append(point);
  if (base::TrimSpace(whole).empty()) return;
  tokens.insert(whole);
  for (size_t i = 0; i + 1 < field.size(); ++i)
    tokens.insert(std::string(field[i]) + std::string(field[i + 1]));
}

// ICU's lowering, through UTF-16: exact for every text, and slow.
std::string icuLower(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The CJK and Hangul blocks, where most of memory's non-ASCII text lies, have no case at all.
bool isCaseless(UChar32 c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3); }

// The same lowering one code point at a time, without leaving UTF-8: the root locale's full
// lower-case mapping is the simple one except for U+0130, which becomes "i" and a combining dot,
// and for capital sigma, whose form depends on its neighbours. Text with a capital sigma or with
// invalid UTF-8 (whose replacement ICU decides) is left to ICU: false, and out is unspecified.
bool lowerWithoutContext(std::string_view text, std::string& out) {
  constexpr UChar32 kCapitalIWithDot = 0x130;
  constexpr UChar32 kCapitalSigma = 0x3A3;
  out.resize(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  size_t written = 0;
  for (int32_t i = 0; i < length;) {
    // A run of ASCII, lowered in a loop that the compiler turns into vector instructions.
    int32_t run_end = i;
    while (run_end < length && bytes[run_end] < 0x80) ++run_end;
    char* to_ascii = out.data() + written;
    for (int32_t k = i; k < run_end; ++k) {
      const uint8_t c = bytes[k];
      to_ascii[k - i] = static_cast<char>(static_cast<uint8_t>(c - 'A') < 26 ? c + ('a' - 'A') : c);
    }
    written += static_cast<size_t>(run_end - i);
    i = run_end;
    if (i == length) break;

    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || c == kCapitalSigma) return false;
    // A lowered code point takes at most one byte more than its original, so the rest of the
    // text fits when every code point still to come could grow by one.
    const size_t room = written + 2 * static_cast<size_t>(length - i) + 4;
    if (out.size() < room) out.resize(room);
    auto* to = reinterpret_cast<uint8_t*>(out.data());
    if (isCaseless(c)) {
      std::copy(bytes + start, bytes + i, to + written);
      written += static_cast<size_t>(i - start);
    } else if (c == kCapitalIWithDot) {
      to[written++] = 'i';
      U8_APPEND_UNSAFE(to, written, 0x307);
    } else {
      U8_APPEND_UNSAFE(to, written, u_tolower(c));
    }
  }
  out.resize(written);
  return true;
}

}  // namespace

std::string unicodeLower(std::string_view text) {
  std::string out;
  if (lowerWithoutContext(text, out)) return out;
  return icuLower(text);
}

std::set<std::string> searchTokens(std::string_view text) {
  std::set<std::string> tokens;
  std::vector<std::string_view> field;
  for (std::string_view point : codePoints(text)) {
    if (splitsFields(codePoint(point))) {
      addField(field, tokens);
      field.clear();
    } else {
      field.push_back(point);
    }
  }
  addField(field, tokens);
  return tokens;
}

int64_t memoryTextScore(std::string_view query, std::string_view text) {
  if (query.empty()) return 1;
  int64_t score = 0;
  if (text.find(query) != std::string_view::npos)
    score += 100 + static_cast<int64_t>(codePoints(query).size());
  const std::set<std::string> text_tokens = searchTokens(text);
  for (const std::string& token : searchTokens(query)) {
    if (text_tokens.contains(token)) score += static_cast<int64_t>(codePoints(token).size());
  }
  return score;
}

}  // namespace velmar::longmemory
