/*
 * Decides from the status alone whether an answer refuses the access token: 401 does, while 403 or
 * 500 does not.
 */
#include "internal/cloudnode/account_exchange.h"

#include "internal/httpclient/client.h"

namespace velmar::cloudnode {

namespace {
constexpr int kUnauthorized = 401;
}  // namespace

bool RefusedAccessToken(const SocialResponse& answer) { return answer.Status == kUnauthorized; }

bool RefusedAccessToken(const httpclient::Response& answer) { return answer.status_code == kUnauthorized; }

}  // namespace velmar::cloudnode
