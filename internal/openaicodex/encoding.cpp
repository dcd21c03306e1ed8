#include "internal/openaicodex/encoding.h"

#include <array>

#include "internal/base/base64.h"
#include "internal/base/text.h"

namespace velmar::openaicodex {
namespace {

}  // namespace

RandomSource SystemRandom() {
  return [](void* out, size_t n) -> base::Status {
    base::RandomBytes(out, n);
    return base::Ok();
  };
}

std::string PKCEChallenge(std::string_view verifier) { return base::Base64URLEncode(base::SHA256(verifier)); }

base::Result<PKCE> GeneratePKCE(const RandomSource& random) {
  std::array<char, 32> raw{};
  VELMAR_TRY(random(raw.data(), raw.size()));
  PKCE p;
  p.Verifier = base::Base64URLEncode(std::string_view(raw.data(), raw.size()));
  p.Challenge = PKCEChallenge(p.Verifier);
  return p;
}

base::Result<std::string> RandomHex(const RandomSource& random, size_t n) {
  std::string raw(n, '\0');
  VELMAR_TRY(random(raw.data(), n));
  return base::HexEncode(raw);
}

}  // namespace velmar::openaicodex
