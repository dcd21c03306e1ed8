#include "internal/observability/secret_text.h"

#include <re2/re2.h>

namespace velmar::observability {
namespace {

struct SecretPatterns {
  RE2 member{kSecretMemberPattern};
  RE2 token{kSecretTokenPattern};
};

const SecretPatterns& secretPatterns() {
  static const auto* compiled = new SecretPatterns();
  return *compiled;
}

}  // namespace

std::string WithoutSecrets(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, secretPatterns().member, R"(\1"[已脱敏]")");
  RE2::GlobalReplace(&out, secretPatterns().token, std::string(kRedacted));
  return out;
}

}  // namespace velmar::observability
