#include "internal/openaicodex/encoding.h"

#include <array>

#include "internal/base/text.h"

namespace velmar::openaicodex {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

RandomSource SystemRandom() {
  return [](void* out, size_t n) -> base::Status {
    base::RandomBytes(out, n);
    return base::Ok();
  };
}

std::string Base64URLEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                       uint32_t(uint8_t(bytes[i + 2]));
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

base::Result<std::string> Base64URLDecode(std::string_view text) {
  auto illegal = [](size_t at) {
    return base::Fail("illegal base64 data at input byte " + std::to_string(at));
  };
  // A single character left over cannot hold a whole byte.
  if (text.size() % 4 == 1) return illegal(text.size() - 1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int v = DecodeChar(text[i]);
    if (v < 0) return illegal(i);
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string PKCEChallenge(std::string_view verifier) { return Base64URLEncode(base::SHA256(verifier)); }

base::Result<PKCE> GeneratePKCE(const RandomSource& random) {
  std::array<char, 32> raw{};
  VELMAR_TRY(random(raw.data(), raw.size()));
  PKCE p;
  p.Verifier = Base64URLEncode(std::string_view(raw.data(), raw.size()));
  p.Challenge = PKCEChallenge(p.Verifier);
  return p;
}

base::Result<std::string> RandomHex(const RandomSource& random, size_t n) {
  std::string raw(n, '\0');
  VELMAR_TRY(random(raw.data(), n));
  return base::HexEncode(raw);
}

}  // namespace velmar::openaicodex
