/*
 * Sends a request through Fetch and turns the outcome into something a test can check directly,
 * with transport failures folded into the answer by CallAPI and reported as test failures by
 * ExpectRefusals.
 */
#include "tests/support/api_call.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>

namespace velmar::testsupport {

ApiAnswer CallAPI(int port, std::string_view method, std::string_view target, std::string_view body,
                  std::vector<std::pair<std::string, std::string>> headers) {
  const bool typed = std::any_of(headers.begin(), headers.end(), [](const auto& field) {
    // Header names are case-insensitive, so a caller's "content-type" also keeps the default from
    // being added.
    return strcasecmp(field.first.c_str(), "Content-Type") == 0;
  });
  if (!body.empty() && !typed) headers.emplace_back("Content-Type", "application/json");
  auto resp = Fetch("127.0.0.1:" + std::to_string(port), method, target, headers, body);
  ApiAnswer answer;
  if (!resp) {
    answer.status = -1;
    answer.body = resp.error().Text();
    return answer;
  }
  static_cast<HttpResponse&>(answer) = std::move(*resp);
  answer.json = base::ParseJson(answer.body).value_or(base::Json());
  return answer;
}

void ExpectError(const HttpResponse& got, int status, std::string_view message) {
  EXPECT_EQ(got.status, status) << got.body;
  // The message is inserted without JSON escaping, so one holding a quote must be passed already
  // escaped.
  EXPECT_EQ(got.body, "{\"error\":\"" + std::string(message) + "\"}\n");
}

void ExpectRefusals(std::string_view addr, std::span<const RefusedRequest> requests) {
  for (const RefusedRequest& c : requests) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body.substr(0, 60));
    auto answer = Fetch(addr, c.method, c.target, {{"Content-Type", c.content_type}}, c.body);
    // A failed request leaves this function, so later rows are not sent; a wrong answer is
    // recorded and the loop goes on.
    ASSERT_TRUE(answer) << answer.error().Text();
    ExpectError(*answer, c.status, c.error);
  }
}

}  // namespace velmar::testsupport
