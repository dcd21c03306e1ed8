#include "internal/tools/web/html_entities.h"

#include <algorithm>
#include <array>

#include "internal/base/utf8.h"
#include "internal/tools/web/html_entity_table.h"

namespace velmar::tools::web {
namespace {

// The longest legacy name, the ones that may stand without ";".
constexpr size_t kLongestLegacyName = 6;

// What numeric references 0x80 to 0x9F stand for: Windows-1252 as the HTML standard reads it.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const HTMLEntity* FindEntity(std::string_view name) {
  const HTMLEntity* end = kHTMLEntities + kHTMLEntityCount;
  const HTMLEntity* it = std::lower_bound(kHTMLEntities, end, name,
                                          [](const HTMLEntity& e, std::string_view n) { return e.Name < n; });
  return it != end && it->Name == name ? it : nullptr;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "&#...": the bytes taken from s (which starts with "&#"), 0 when no digit follows.
size_t DecodeNumeric(std::string_view s, std::string& out) {
  size_t i = 2;
  const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hex) ++i;
  const size_t digits = i;
  char32_t value = 0;
  for (int d; i < s.size() && (d = DigitValue(s[i], hex)) >= 0; ++i) {
    value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
  }
  if (i == digits) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  if (value >= 0x80 && value <= 0x9F) {
    value = kWindows1252[value - 0x80];
  } else if (value == 0) {
    value = 0xFFFD;
  }
  base::utf8::AppendRune(out, value);  // surrogates and values past U+10FFFF become U+FFFD
  return i;
}

// "&name": the bytes taken from s (which starts with "&"), 0 when no reference matches.
size_t DecodeNamed(std::string_view s, std::string& out) {
  size_t i = 1;
  while (i < s.size() && IsAlnum(s[i])) ++i;
  if (i < s.size() && s[i] == ';') ++i;
  const std::string_view name = s.substr(1, i - 1);
  if (name.empty()) return 0;
  if (const HTMLEntity* e = FindEntity(name)) {
    out += e->Value;
    return i;
  }
  // A legacy name may run into the letters after it: the longest one that starts the word.
  for (size_t n = std::min(name.size() - 1, kLongestLegacyName); n > 1; --n) {
    if (const HTMLEntity* e = FindEntity(name.substr(0, n))) {
      out += e->Value;
      return 1 + n;
    }
  }
  return 0;
}

}  // namespace

std::string decodeHTMLReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    const std::string_view rest = text.substr(amp);
    const size_t taken =
        rest.size() > 1 && rest[1] == '#' ? DecodeNumeric(rest, out) : DecodeNamed(rest, out);
    if (taken == 0) out += '&';
    i = amp + std::max<size_t>(taken, 1);
  }
  return out;
}

}  // namespace velmar::tools::web
