#include "internal/openaicodex/login_session.h"

namespace velmar::openaicodex {

std::string AccountIDHint(std::string_view account_id) {
  if (account_id.size() <= 8) return std::string(account_id);
  return std::string(account_id.substr(0, 4)) + "…" + std::string(account_id.substr(account_id.size() - 4));
}

}  // namespace velmar::openaicodex
