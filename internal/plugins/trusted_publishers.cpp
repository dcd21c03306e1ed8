/*
 * Checks plugin signatures against a key fixed at build time. defaultTrustedPublishers decodes the
 * build's key text through publicKeyFromBase64 and makes it the one entry of the table;
 * verifyEd25519 takes such raw key bytes and lets OpenSSL judge a signature. The functions share
 * no state.
 */
#include "internal/plugins/trusted_publishers.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "internal/base/base64.h"
#include "internal/base/text.h"

#ifndef VELMAR_OFFICIAL_PLUGIN_PUBLIC_KEY
#error "VELMAR_OFFICIAL_PLUGIN_PUBLIC_KEY must be defined by the build"
#endif

namespace velmar::plugins {
namespace {

constexpr size_t kEd25519KeySize = 32;

}  // namespace

base::Result<std::string> publicKeyFromBase64(std::string_view text) {
  auto key = base::Base64Decode(base::TrimSpace(text));
  // Text that decodes to 31 or 33 bytes gets the same error as text that does not decode.
  if (!key || key->size() != kEd25519KeySize) return base::Fail(base::Error::New("Velmar 官方插件公钥无效"));
  return key;
}

TrustedKeys defaultTrustedPublishers() {
  auto key = publicKeyFromBase64(VELMAR_OFFICIAL_PLUGIN_PUBLIC_KEY);
  if (!key) {
    std::fputs("Velmar 官方插件公钥无效\n", stderr);
    std::abort();
  }
  return {{std::string(kOfficialPublisherKeyID), std::move(*key)}};
}

bool verifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != kEd25519KeySize) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (key == nullptr || md == nullptr) return false;
  // The digest stays null because Ed25519 hashes the message itself; OpenSSL refuses a named
  // digest here.
  if (EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means valid: 0 is a mismatch and a negative value an error, and both give false.
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace velmar::plugins
