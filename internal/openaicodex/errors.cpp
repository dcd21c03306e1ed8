#include "internal/openaicodex/errors.h"

#include "internal/base/json.h"

namespace velmar::openaicodex {

const base::Error ErrCodexCredentialNotFound =
    base::Error::Sentinel("openai codex credential not found", base::ErrorKind::kUnauthenticated);

base::Error NewUserError(UserError info) {
  std::string text = info.Message;
  const base::ErrorKind kind = info.Kind;
  return base::Error::WithPayload(std::move(text), std::move(info), kind);
}

base::Error NewUserError(UserError info, const base::Error& cause) {
  std::string text = info.Message;
  const base::ErrorKind kind = info.Kind;
  return base::Error::WithPayload(std::move(text), std::move(info), cause, kind);
}

base::Error NewUserError(UserError info, const std::optional<base::Error>& cause) {
  return cause ? NewUserError(std::move(info), *cause) : NewUserError(std::move(info));
}

const UserError* AsUserError(const base::Error& err) { return err.As<UserError>(); }

base::Result<base::Json> ParseQuietJson(std::string_view what, std::string_view text) {
  auto parsed = base::ParseJson(text);
  if (!parsed) return base::Fail(base::Error::Wrap(what, parsed.error()));
  return parsed;
}

}  // namespace velmar::openaicodex
