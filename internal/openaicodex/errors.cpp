#include "internal/openaicodex/errors.h"

#include <nlohmann/json.hpp>

namespace velmar::openaicodex {

const base::Error ErrCodexCredentialNotFound = base::Error::Sentinel("openai codex credential not found");

base::Error NewUserError(UserError info) {
  std::string text = info.Message;
  return base::Error::WithPayload(std::move(text), std::move(info));
}

base::Error NewUserError(UserError info, const base::Error& cause) {
  std::string text = info.Message;
  return base::Error::WithPayload(std::move(text), std::move(info), cause);
}

base::Error NewUserError(UserError info, const std::optional<base::Error>& cause) {
  return cause ? NewUserError(std::move(info), *cause) : NewUserError(std::move(info));
}

const UserError* AsUserError(const base::Error& err) { return err.As<UserError>(); }

base::Result<base::Json> ParseQuietJson(std::string_view what, std::string_view text) {
  try {
    return base::Json::parse(base::SanitizeUtf8(text));
  } catch (const nlohmann::json::parse_error& e) {
    return base::Fail(std::string(what) + ": invalid JSON at byte " + std::to_string(e.byte));
  } catch (const nlohmann::json::exception&) {
    return base::Fail(std::string(what) + ": invalid JSON");
  }
}

}  // namespace velmar::openaicodex
