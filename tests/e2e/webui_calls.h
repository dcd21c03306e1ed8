// The web UI's calls as the e2e tests make them against the running program: one JSON request,
// a conversation's event stream, and the reading of that stream until an expected text arrives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/state_wait.h"

namespace velmar::testing {

// One request to addr, with a JSON body when body is not empty.
inline testsupport::HttpResponse Call(const std::string& addr, std::string_view method, const std::string& target,
                                      const std::string& body = "") {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
  auto resp = testsupport::Fetch(addr, method, target, headers, body);
  EXPECT_TRUE(resp) << (resp ? "" : resp.error().Text());
  return resp ? *resp : testsupport::HttpResponse{};
}

// The conversation's event stream, open from the start.
inline testsupport::RawHttpConn OpenConversationStream(const std::string& addr, std::string_view conversation_id) {
  auto conn = testsupport::RawHttpConn::Dial(addr);
  EXPECT_TRUE(conn);
  EXPECT_TRUE(conn->SendRequest("GET", "/api/conversations/" + std::string(conversation_id) + "/events"));
  auto head = conn->ReadHeader();
  EXPECT_TRUE(head && head->status == 200);
  return std::move(*conn);
}

// What the stream sends until its text holds want (or kStateWait passes).
inline std::string ReadUntil(testsupport::RawHttpConn& stream, std::string_view want) {
  using namespace std::chrono_literals;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    auto chunk = stream.ReadChunk(5s);
    if (!chunk || chunk->empty()) break;
    text += *chunk;
  }
  return text;
}

}  // namespace velmar::testing
