// Event objects and their server-sent framing: the rewrites clients rely on, as one table.
#include "internal/api/event_payload.h"

#include <gtest/gtest.h>

#include "internal/api/sse.h"
#include "internal/domain/message.h"
#include "internal/base/json.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

// For literal times that are known to parse: the result is dereferenced unchecked.
base::Time At(std::string_view text) { return *base::Time::ParseRFC3339(text); }

// The default ID lacks the replay prefix, so a test that wants a replayed message passes its own.
// payload_json must be valid JSON, since the parse result is dereferenced unchecked.
domain::Event EventOf(std::string type, std::string_view payload_json, std::string id = "evt1") {
  return domain::Event{.Sequence = 0,
                       .ID = std::move(id),
                       .Type = std::move(type),
                       .RunID = "run1",
                       .ConversationID = "conv1",
                       .Payload = base::ToAnyJson(*base::ParseJson(payload_json)),
                       .CreatedAt = At("2026-03-01T10:00:00.5Z")};
}

// Compares the whole encoded text, so key order and escaping are checked along with the rewrites.
TEST(AgentEventPayloadTest, RewritesByType) {
  struct Case {
    std::string type;
    std::string payload;
    std::string want;  // the encoded object
  };
  // These two keys are neighbours in byte order in every case, so one fragment serves the table:
  // "changeType" and "content" sort before it, "displayName" and "error" after it. The variable
  // does not hide the namespace in the calls below, because a name before :: is looked up among
  // namespaces and types only.
  const std::string base = R"("conversationId":"conv1","createdAt":"2026-03-01T10:00:00.5Z")";
  const Case cases[] = {
      {"tool.failed", R"({"toolCallId":"c1","name":"write","content":"磁盘已满","isError":true})",
       R"({"content":"磁盘已满",)" + base +
           R"(,"displayName":"写入文件","groupId":"workspace_write","isError":true,"name":"write","resultSummary":"磁盘已满","runId":"run1","toolCallId":"c1","type":"tool.completed"})"},
      {"tool.completed", R"({"name":" write ","content":"ok","resultSummary":"kept"})",
       R"({"content":"ok",)" + base +
           R"(,"displayName":"写入文件","groupId":"workspace_write","name":" write ","resultSummary":"kept","runId":"run1","type":"tool.completed"})"},
      {"tool.cancelled", R"({"name":"my_mcp_tool"})",
       R"({)" + base +
           R"(,"displayName":"my_mcp_tool","groupId":"other","name":"my_mcp_tool","resultSummary":null,"runId":"run1","type":"tool.cancelled"})"},
      {"tool.started", R"({"name":"  "})", R"({)" + base + R"(,"name":"  ","runId":"run1","type":"tool.started"})"},
      {"tool.permission_required", R"({"name":7})", R"({)" + base + R"(,"name":7,"runId":"run1","type":"tool.permission_required"})"},
      {"runtime.token_usage", R"({"inputTokens":10,"outputTokens":2})",
       R"({)" + base + R"(,"payload":{"inputTokens":10,"outputTokens":2},"runId":"run1","type":"runtime.token_usage"})"},
      {"context_compression.completed", R"({"summary":"s"})",
       R"({)" + base + R"(,"payload":{"summary":"s"},"runId":"run1","type":"context_compression.completed"})"},
      {"run.failed", R"({})", R"({)" + base + R"(,"error":"run failed","runId":"run1","type":"run.failed"})"},
      {"run.failed", R"({"error":"model timed out"})",
       R"({)" + base + R"(,"error":"model timed out","runId":"run1","type":"run.failed"})"},
      {"run.failed", R"(null)", R"({)" + base + R"(,"error":"run failed","runId":"run1","type":"run.failed"})"},
      {"file.changed", R"({"path":"a.txt","changeType":"created","summary":"x"})",
       R"({"changeType":"modified",)" + base + R"(,"path":"a.txt","runId":"run1","summary":"文件已修改","type":"file.changed"})"},
      {"assistant.completed", R"(["not","a","map"])", R"({)" + base + R"(,"runId":"run1","type":"assistant.completed"})"},
      {"custom.kind", R"({"runId":"other","type":"renamed","note":"<b>"})",
       R"({)" + base + R"(,"note":"\u003cb\u003e","runId":"other","type":"renamed"})"},
  };
  for (const Case& c : cases) {
    // Some types occur more than once, so the trace needs the payload to tell the cases apart.
    SCOPED_TRACE(c.type + " " + c.payload);
    EXPECT_EQ(base::EncodeJson(agentEventPayload(EventOf(c.type, c.payload))), c.want);
  }
}

// The same stored record goes in twice and only the event ID differs, which shows that the ID
// prefix alone decides on the rewrite.
TEST(AgentEventPayloadTest, AReplayedMessageGoesOutInTheClientsForm) {
  domain::Message message{.ID = "msg1",
                          .ConversationID = "conv1",
                          .AgentID = "a1",
                          .Role = "user",
                          .Content = {{.Type = "text", .Text = "你好"}, {.Type = "text", .Text = "!"}},
                          .CreatedAt = At("2026-03-01T10:00:00Z")};
  const std::string stored = base::EncodeJson(base::Json{{"message", base::ToJson(message)}});

  const base::Json replayed = agentEventPayload(EventOf("message.added", stored, "replay-item-msg1"));
  // The two text parts, "你好" and "!", are joined into one string. The record sets neither
  // attachments nor a run, yet the client's form has both keys, as an empty array and null.
  EXPECT_EQ(replayed["message"]["content"], "你好!");
  EXPECT_EQ(replayed["message"]["attachments"], base::Json::array());
  EXPECT_TRUE(replayed["message"]["runId"].is_null());

  const base::Json logged = agentEventPayload(EventOf("message.added", stored, "evt9"));
  // The expected value passes through AnyJson and back to ordered JSON, as the event's payload
  // does, so both sides have had the same conversions.
  EXPECT_EQ(logged["message"], base::ToOrderedJson(base::ToAnyJson(base::ToJson(message))))
      << "a message read back from the event log stays as stored";
}

TEST(SSETest, Framing) {
  struct Case {
    std::string name;
    int64_t sequence;
    std::string want;
  };
  // The id line appears only for a sequence above 0: 0 and -3 give none, 42 gives "id: 42". In the
  // last case the line breaks are taken out of the name, so its "id: 9" stays inside the event
  // line and the frame's one id is 1.
  const Case cases[] = {
      {"run.started", 0, "event: run.started\ndata: {}\n\n"},
      {"run.started", -3, "event: run.started\ndata: {}\n\n"},
      {"run.started", 42, "event: run.started\nid: 42\ndata: {}\n\n"},
      {"bad\r\nid: 9\r\n", 1, "event: badid: 9\nid: 1\ndata: {}\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(sseFrame(c.name, c.sequence, "{}"), c.want) << c.name;
}

TEST(SSETest, WriteSSENamesTheEventAfterItsRewrittenType) {
  struct Case {
    domain::Event event;
    std::string want_prefix;
  };
  // In the raw string \r\n are JSON escapes, which parsing turns into real line breaks. The
  // encoder has to escape them again, or the data would spread over several lines.
  domain::Event failed = EventOf("tool.failed", R"({"name":"write","content":"x\r\ny","isError":true})");
  // EventOf leaves the sequence at 0, so this is the one event of the three that gets an id line.
  failed.Sequence = 7;
  domain::Event live = EventOf("assistant.delta", R"({"delta":"line1\nline2"})");
  // The payload's "type" replaces the base key but is a number, so the event line is expected to
  // fall back to the event's own type.
  domain::Event odd_type = EventOf("custom.kind", R"({"type":5})");
  const Case cases[] = {
      {failed, "event: tool.completed\nid: 7\ndata: {"},
      {live, "event: assistant.delta\ndata: {"},
      {odd_type, "event: custom.kind\ndata: {"},
  };
  for (const Case& c : cases) {
    testsupport::ResponseRecorder w;
    writeSSE(w, c.event);
    const std::string& out = w.Body();
    EXPECT_TRUE(out.starts_with(c.want_prefix)) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("}\n\n")) << out;
    // The event line, the data line and the blank line make 3 newlines, and an id line makes 4. A
    // higher count would mean that a line break from the payload had split the data.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.event.Sequence > 0 ? 4 : 3) << out;
    EXPECT_EQ(w.Flushes(), 0) << "the stream handler flushes";
  }
}

}  // namespace
}  // namespace velmar::api
