/*
 * Pins the exact text of outgoing messages and what the reply parsers accept and refuse. Messages
 * are compared as whole strings, so a change in member order or spacing fails a test. Replies
 * start as raw text, pass through parseResponse and then, where the test needs it, through
 * replyResult or parseToolList. No server or transport takes part.
 */
#include "internal/mcp/rpc.h"

#include <gtest/gtest.h>

namespace velmar::mcp {
namespace {

TEST(Messages, AreCompactWithMembersInKeyOrder) {
  EXPECT_EQ(encodeRequest(1, "initialize", initializeParams(kStdioProtocolVersion)),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"velmar-go","version":"0.1.0"},"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(encodeNotification("notifications/initialized", base::AnyJson::object()),
            R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  EXPECT_EQ(encodeRequest(7, "tools/list", base::AnyJson::object()),
            R"({"id":7,"jsonrpc":"2.0","method":"tools/list","params":{}})");
}

// The arguments are the same in each case and only the metadata varies, so a difference in the
// output comes from the IDs alone.
TEST(Messages, ToolCallCarriesOnlyTheIdsThatAreSet) {
  struct Case {
    toolCallMetadata meta;
    std::string want;
  };
  const std::string head = R"({"arguments":{"b":[1],"a":"x"},"name":"echo")";
  for (const Case& c : std::vector<Case>{
           {{}, R"({"arguments":{"a":"x","b":[1]},"name":"echo"})"},
           {{.ConversationID = "conv1"}, R"({"_meta":{"velmar":{"conversationId":"conv1"}},"arguments":{"a":"x","b":[1]},"name":"echo"})"},
           {{.RunID = "run1"}, R"({"_meta":{"velmar":{"runId":"run1"}},"arguments":{"a":"x","b":[1]},"name":"echo"})"},
           {{.RunID = "run1", .ConversationID = "conv1"},
            R"({"_meta":{"velmar":{"conversationId":"conv1","runId":"run1"}},"arguments":{"a":"x","b":[1]},"name":"echo"})"},
       }) {
    base::AnyJson list = base::AnyJson::array({1});
    EXPECT_EQ(base::EncodeJson(toolCallParams("echo", {{"a", "x"}, {"b", base::JsonValue(list)}}, c.meta)), c.want);
  }
  // A tool without arguments still gets an "arguments" object rather than a missing member.
  EXPECT_EQ(base::EncodeJson(toolCallParams("t", {}, {})), R"({"arguments":{},"name":"t"})");
}

TEST(Replies, AreReadLeniently) {
  auto reply = parseResponse(R"({"jsonrpc":"2.0","id":3,"result":{"b":1,"a":2},"extra":true})");
  ASSERT_TRUE(reply.has_value()) << reply.error().Text();
  EXPECT_EQ(reply->id, 3);
  ASSERT_TRUE(reply->result.has_value());
  EXPECT_EQ(reply->result->dump(), R"({"b":1,"a":2})");  // the server's order kept

  // A null id and a missing result are no failure: both come out as empty optionals, which is how
  // a notification is told from a reply.
  auto notification = parseResponse(R"({"jsonrpc":"2.0","method":"notifications/message","id":null})");
  ASSERT_TRUE(notification.has_value());
  EXPECT_FALSE(notification->id.has_value());
  EXPECT_FALSE(notification->result.has_value());

  auto error = parseResponse(R"({"id":2,"error":{"code":-32601,"message":"Method not found"}})");
  ASSERT_TRUE(error.has_value());
  // replyResult takes the reply as an rvalue and may move from it, so error is not read after
  // this.
  auto result = replyResult("tools/call", std::move(*error));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), "mcp tools/call failed: Method not found");
}

TEST(Replies, UnreadableFramesFail) {
  // One cause each: not JSON, not an object, a string id, a fractional id, an error that is no
  // object, and an error code that is no integer.
  for (const char* text : {"Starting server...", "[1,2]", R"({"id":"1","result":{}})", R"({"id":1.5})",
                           R"({"id":1,"error":"boom"})", R"({"id":1,"error":{"code":"x","message":"m"}})"}) {
    EXPECT_FALSE(parseResponse(text).has_value()) << text;
  }
}

TEST(ToolList, ReadsTheDefinitions) {
  auto reply = parseResponse(
      R"({"id":2,"result":{"nextCursor":"c","tools":[{"name":"echo","description":"Echoes","inputSchema":{"type":"object","properties":{"m":{"type":"string"}}}},{"name":"bare"}]}})");
  ASSERT_TRUE(reply.has_value());
  auto tools = parseToolList(reply->result);
  ASSERT_TRUE(tools.has_value()) << tools.error().Text();
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[0].name, "echo");
  EXPECT_EQ((*tools)[0].description, "Echoes");
  // inputSchema is a std::map, so its keys come out sorted: "properties" precedes "type" although
  // the reply had them the other way round.
  EXPECT_EQ(base::EncodeJson(base::ToAnyJson((*tools)[0].inputSchema)), R"({"properties":{"m":{"type":"string"}},"type":"object"})");
  // The second tool has no inputSchema, which reads as an empty map and not as a failure.
  EXPECT_TRUE((*tools)[1].inputSchema.empty());

  // Three ways to fail: no result at all, "tools" that is not a list, and a tool whose name is a
  // number.
  EXPECT_FALSE(parseToolList(std::nullopt).has_value());
  EXPECT_FALSE(parseToolList(base::Json{{"tools", "many"}}).has_value());
  EXPECT_FALSE(parseToolList(base::Json{{"tools", {{{"name", 5}}}}}).has_value());
}

}  // namespace
}  // namespace velmar::mcp
