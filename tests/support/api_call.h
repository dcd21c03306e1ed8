// The e2e tests' requests to the running program's local API: one request on a fresh connection,
// its body sent as JSON unless the caller names another type, the answer's JSON read when it is
// JSON, and the check of an error answer ({"error": "..."}), also over a table of refused requests.
//
// Thread-safety: each call makes its own connection.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "tests/support/http_client.h"

namespace velmar::testsupport {

struct ApiAnswer : HttpResponse {
  base::Json json;  // the body parsed; null when it is no JSON
};

// A request to 127.0.0.1:port. A body goes with "Content-Type: application/json" unless headers
// name a Content-Type. A request that fails is answered with status -1 and the error as its body.
ApiAnswer CallAPI(int port, std::string_view method, std::string_view target, std::string_view body = {},
                  std::vector<std::pair<std::string, std::string>> headers = {});

// Expects the answer to be status with exactly the API's error body for message.
void ExpectError(const HttpResponse& got, int status, std::string_view message);

// A request a route must refuse, and the refusal it must answer with.
struct RefusedRequest {
  std::string method;
  std::string target;
  std::string content_type;
  std::string body;
  int status;
  std::string error;
};
// Sends each request to addr ("host:port") with its Content-Type and expects ExpectError's answer.
void ExpectRefusals(std::string_view addr, std::span<const RefusedRequest> requests);

}  // namespace velmar::testsupport
