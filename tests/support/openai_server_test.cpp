// The scriptable model server's own routes: a routed POST reaches its handler with its body, and
// the chat requests around it are still recorded with theirs.
#include "tests/support/openai_server.h"

#include <gtest/gtest.h>

#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"

namespace velmar::testsupport {
namespace {

TEST(OpenAIServerTest, RoutedPostReadsItsBody) {
  auto server = OpenAIServer::Start();
  ASSERT_TRUE(server.has_value());
  (*server)->Route("POST /control/echo", [](httpserver::Request& r, httpserver::ResponseWriter& w) {
    (void)w.Write(ReadWholeBody(r));
  });
  (*server)->Enqueue(OpenAIScript::TextAnswer("hi"));

  auto conn = RawHttpConn::Dial((*server)->Addr());
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(conn->SendRequest("POST", "/control/echo", {}, R"({"text":"你好"})"));
  auto echoed = conn->ReadResponse();
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(echoed->body, R"({"text":"你好"})");

  ASSERT_TRUE(conn->SendRequest("POST", "/v1/chat/completions", {{"Content-Type", "application/json"}}, R"({"model":"m"})"));
  ASSERT_TRUE(conn->ReadResponse().has_value());
  const auto requests = (*server)->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/control/echo");
  EXPECT_EQ(requests[1].body, R"({"model":"m"})");
}

}  // namespace
}  // namespace velmar::testsupport
