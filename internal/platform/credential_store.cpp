/*
 * Builds the entry names and holds the checks that turn down a bad call before a store touches its
 * storage. Errors carry service/user and leave the secret out.
 */
#include "internal/platform/credential_store.h"

#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::platform {

const base::Error ErrCredentialNotFound = base::Error::Sentinel("credential not found", base::ErrorKind::kNotFound);

std::string ModelProviderCredentialUser(std::string_view provider_name) {
  return "model-provider:" + std::string(provider_name);
}

std::string WebSearchCredentialUser(std::string_view provider_name) {
  return "web-search:" + std::string(provider_name);
}

std::string CredentialEntryName(std::string_view service, std::string_view user) {
  return std::string(service) + "/" + std::string(user);
}

base::Status CheckCredentialCall(const base::Context& ctx, std::string_view service, std::string_view user) {
  // The context is asked first, so an ended one gives its own error even when a name is empty too.
  if (auto err = ctx.Err()) return base::Fail(*err);
  if (service.empty() || user.empty()) {
    return base::Fail("凭据名称不能为空: " + base::Quote(CredentialEntryName(service, user)));
  }
  return base::Ok();
}

base::Status CheckCredentialSecret(std::string_view service, std::string_view user, std::string_view secret) {
  for (size_t i = 0; i < secret.size();) {
    char32_t rune = 0;
    const size_t n = base::utf8::DecodeRune(secret, i, rune);
    // A length of zero would also keep i from advancing, so it must end the loop. An empty secret
    // skips the loop and passes.
    if (n == 0 || rune == 0) {
      return base::Fail("凭据 " + CredentialEntryName(service, user) + " 的内容不是有效的 UTF-8 文本");
    }
    i += n;
  }
  return base::Ok();
}

}  // namespace velmar::platform
