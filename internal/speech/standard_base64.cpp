/*
 * Converts between raw bytes and base64 text with OpenSSL's block functions, sizing each buffer
 * beforehand and trimming it to the real length afterwards.
 */
#include "internal/speech/standard_base64.h"

#include <openssl/evp.h>

#include <cctype>

namespace velmar::speech {

std::string EncodeStandardBase64(std::string_view bytes) {
  // Each started group of three bytes gives four characters, and EVP_EncodeBlock also writes a
  // closing NUL, hence the extra byte: 1 byte needs 4 + 1 = 5.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> DecodeStandardBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Counts at most two fill characters. In "Y===" the third one is left to the loop below, which
  // refuses it.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) return std::nullopt;
  }
  if (text.empty()) return std::string();
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts fill as decoded zero bytes: "YQ==" returns 3, and 3 - 2 leaves the
  // single byte "a".
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace velmar::speech
