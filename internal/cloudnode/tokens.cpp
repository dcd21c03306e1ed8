/*
 * Makes and checks prefixed random tokens, hashes a node secret and recognises the text forms of a
 * UUID. randomToken and validToken share kTokenBytes, so a change of that length makes tokens
 * issued earlier invalid.
 */
#include "internal/cloudnode/tokens.h"

#include <array>

#include "internal/base/base64.h"
#include "internal/base/text.h"

namespace velmar::cloudnode {

namespace {

constexpr size_t kTokenBytes = 32;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for empty text, so the caller checks the length first.
bool allHex(std::string_view text) {
  for (char c : text) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

}  // namespace

std::string randomToken(std::string_view prefix) {
  std::array<char, kTokenBytes> bytes{};
  base::RandomBytes(bytes.data(), bytes.size());
  return std::string(prefix) + base::Base64URLEncode(std::string_view(bytes.data(), bytes.size()));
}

bool validToken(std::string_view text, std::string_view prefix) {
  // Must come before substr, which throws when the prefix is longer than the text.
  if (!text.starts_with(prefix)) return false;
  auto decoded = base::Base64URLDecode(text.substr(prefix.size()));
  return decoded && decoded->size() == kTokenBytes;
}

std::string credentialHash(std::string_view node_secret) { return base::Base64URLEncode(base::SHA256(node_secret)); }

bool IsUUID(std::string_view text) {
  if (text.size() == 32) return allHex(text);
  // 45 is the 9 characters of "urn:uuid:" plus 36, so what remains is the plain form and cannot
  // also be in braces, which needs 38.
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
