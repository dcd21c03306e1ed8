#include "internal/cloudnode/tokens.h"

#include <openssl/evp.h>

#include <array>

#include "internal/base/text.h"

namespace velmar::cloudnode {

namespace {

constexpr size_t kTokenBytes = 32;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool allHex(std::string_view text) {
  for (char c : text) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64URLEncode(std::string_view bytes) {
  std::string out = Base64Encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

base::Result<std::string> Base64URLDecode(std::string_view text) {
  // One leftover character cannot hold a byte; the others must be URL-alphabet characters.
  if (text.size() % 4 == 1) return base::Fail("illegal base64 data");
  std::string standard;
  standard.reserve(text.size() + 3);
  for (char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain && c != '-' && c != '_') return base::Fail("illegal base64 data");
    standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  const size_t fill = (4 - standard.size() % 4) % 4;
  standard.append(fill, '=');
  std::string out(standard.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(standard.data()),
                                static_cast<int>(standard.size()));
  if (n < 0) return base::Fail("illegal base64 data");
  out.resize(static_cast<size_t>(n) - fill);
  // Bits left over in the last character must be zero, or two texts would decode alike.
  if (Base64URLEncode(out) != text) return base::Fail("illegal base64 data");
  return out;
}

std::string randomToken(std::string_view prefix) {
  std::array<char, kTokenBytes> bytes{};
  base::RandomBytes(bytes.data(), bytes.size());
  return std::string(prefix) + Base64URLEncode(std::string_view(bytes.data(), bytes.size()));
}

bool validToken(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  auto decoded = Base64URLDecode(text.substr(prefix.size()));
  return decoded && decoded->size() == kTokenBytes;
}

std::string credentialHash(std::string_view node_secret) { return Base64URLEncode(base::SHA256(node_secret)); }

bool isUUID(std::string_view text) {
  if (text.size() == 32) return allHex(text);
  if (text.size() == 45 && base::ToLowerASCII(text.substr(0, 9)) == "urn:uuid:") text.remove_prefix(9);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !isHexDigit(text[i])) return false;
  }
  return true;
}

}  // namespace velmar::cloudnode
