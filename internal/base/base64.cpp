#include "internal/base/base64.h"

#include <array>
#include <algorithm>
#include <cstdint>

namespace velmar::base {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Three bytes at a time into a text sized up front: audio chunks of several kilobytes pass here.
std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t at = 0;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[at++] = alphabet[group >> 18 & 0x3f];
    out[at++] = alphabet[group >> 12 & 0x3f];
    out[at++] = alphabet[group >> 6 & 0x3f];
    out[at++] = alphabet[group & 0x3f];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    const uint32_t group = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    out[at++] = alphabet[group >> 18 & 0x3f];
    out[at++] = alphabet[group >> 12 & 0x3f];
    if (rest == 2) out[at++] = alphabet[group >> 6 & 0x3f];
    if (pad) {
      out[at++] = '=';
      if (rest == 1) out[at++] = '=';
    }
  }
  out.resize(at);
  return out;
}

std::unexpected<Error> illegal(size_t at) { return Fail("illegal base64 data at input byte " + std::to_string(at)); }

Result<std::string> decode(std::string_view text, std::string_view alphabet, bool padded) {
  std::array<int8_t, 256> value{};
  value.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);

  size_t length = text.size();
  if (padded) {
    while (length > 0 && text.size() - length < 2 && text[length - 1] == '=') --length;
  }
  // Sized up front for the most the text can hold, then cut to what it held.
  std::string out(length / 4 * 3 + 3, '\0');
  size_t at = 0;
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < length; ++i) {
    const int v = value[static_cast<unsigned char>(text[i])];
    if (v < 0) return illegal(i);
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[at++] = static_cast<char>((bits >> held) & 0xff);
    }
  }
  out.resize(at);
  // A lone character in the last group cannot hold a byte; a padded text comes in whole groups.
  if (length % 4 == 1) return illegal(length - 1);
  if (padded && (length + 3) / 4 * 4 != text.size()) return illegal(std::min(text.size(), (length + 3) / 4 * 4));
  if ((bits & ((1u << held) - 1)) != 0) return illegal(length - 1);
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) { return encode(bytes, kStandard, true); }
std::string Base64URLEncode(std::string_view bytes) { return encode(bytes, kURL, false); }

Result<std::string> Base64Decode(std::string_view text) { return decode(text, kStandard, true); }
Result<std::string> Base64URLDecode(std::string_view text) { return decode(text, kURL, false); }

}  // namespace velmar::base
