/*
 * Builds the image URLs for people and unpacks an uploaded picture from its data-URL text. The two
 * URL functions only assemble strings and never check that the image exists. The sprite path takes
 * a listed appearance as it is, and otherwise hashes the ID and name into one of eight styles. The
 * picture parser rejects by returning nothing, so a caller can fall back to a URL.
 */
#include "internal/api/mobile/portraits.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "internal/base/base64.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::api::mobile {
namespace {

constexpr std::array<std::string_view, 12> kSpriteStyles = {
    "style-01", "style-02", "style-03",     "style-04",     "style-05",     "style-06",
    "style-07", "style-08", "assistant-01", "assistant-02", "assistant-03", "assistant-04"};

// h = h * 31 + unit over the UTF-16 code units of the text, as the web UI hashes a name, so that
// the phone and the desktop pick the same sprite.
uint32_t utf16Hash(std::string_view text) {
  // Unsigned arithmetic wraps modulo 2^32, which the hash relies on. "ab" gives 97, then 97 * 31 +
  // 98 = 3105.
  uint32_t h = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    i += base::utf8::DecodeRune(text, i, rune);
    if (rune >= 0x10000) {
      // A rune above the 16-bit range counts as two surrogate units. U+1F600 leaves v = 0xF600,
      // hashed as 0xD83D and then 0xDE00.
      const char32_t v = rune - 0x10000;
      h = h * 31 + static_cast<uint32_t>(0xD800 + (v >> 10));
      h = h * 31 + static_cast<uint32_t>(0xDC00 + (v & 0x3FF));
    } else {
      h = h * 31 + static_cast<uint32_t>(rune);
    }
  }
  return h;
}

// What a path segment may carry unescaped, as Go's PathEscape leaves it.
bool unreservedInSegment(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '$' || c == '&' ||
         c == '+' || c == ':' || c == '=' || c == '@';
}

}  // namespace

std::string mobileEmployeeAvatarURL(std::string_view employee_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char ch : employee_id) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreservedInSegment(c)) {
      escaped.push_back(ch);
    } else {
      // Works byte by byte, so a multi-byte UTF-8 character becomes several escapes, and "a/b"
      // becomes "a%2Fb", still one segment.
      escaped += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  return "/api/mobile/employees/" + escaped + "/avatar";
}

std::string mobileSecretaryAvatarURL(std::string_view participant_id, std::string_view name,
                                     std::string_view appearance) {
  std::string style;
  for (std::string_view known : kSpriteStyles) {
    if (appearance == known) style = known;
  }
  if (style.empty()) {
    const std::string seed = std::string(participant_id) + ":" + std::string(name) + ":1";
    // The remainder plus one lies in 1 to 8, so a single digit after "style-0" always names a
    // listed style. The assistant sprites are never picked by hash.
    const uint32_t n = utf16Hash(seed) % 8 + 1;
    style = "style-0" + std::to_string(n);
  }
  return "/assets/office-sprites/characters/" + style + "/standing/character-" + style + "-standing.png";
}

std::optional<MobileImage> mobileCustomAppearanceImage(std::string_view text) {
  constexpr std::string_view kMarker = ";base64,";
  const std::string_view trimmed = base::TrimSpace(text);
  const size_t marker = trimmed.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view media_type = trimmed.substr(0, marker);
  if (media_type.starts_with("data:")) media_type.remove_prefix(5);
  // The match is exact, so "image/PNG" or a type with further parameters is refused.
  if (media_type != "image/png" && media_type != "image/jpeg") return std::nullopt;
  base::Result<std::string> bytes = base::Base64Decode(trimmed.substr(marker + kMarker.size()));
  if (!bytes || bytes->empty()) return std::nullopt;
  return MobileImage{.ContentType = std::string(media_type), .Bytes = std::move(*bytes)};
}

}  // namespace velmar::api::mobile
