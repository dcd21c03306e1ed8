/*
 * Runs the client against a scripted local server and checks both directions: what goes out on the
 * wire and what the stream yields for a given answer. A test enqueues a script first, then calls
 * Stream, then drains the chunks into a list of JSON texts that ends in "EOF" or an "ERR: " entry.
 * Further tests cover error texts and kinds, the limits on line length, nesting and argument size,
 * the ending of a blocked read from another thread, and the observation hooks.
 */
#include "internal/llm/openai/client.h"

#include <gtest/gtest.h>

#include <future>

#include "internal/httpclient/line_reader.h"
#include "internal/llm/content_refusal.h"
#include "internal/llm/stream_test_util.h"
#include "tests/support/nested_json.h"
#include "tests/support/openai_server.h"

namespace velmar::llm::openai {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;
using testsupport::OpenAIServer;

class ChatClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = OpenAIServer::Start();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use server_
    // without a check.
    ASSERT_TRUE(s) << s.error().Text();
    server_ = std::move(*s);
  }
  Client Make(std::string key = "sk-test-123") {
    Client c;
    c.APIKey = std::move(key);
    // The extra "/" makes the tests that use this address also depend on the trimming in
    // ChatCompletionsURL.
    c.BaseURL = server_->BaseURL() + "/";
    return c;
  }
  static Request Simple() {
    Request r;
    r.Model = "deepseek-chat";
    r.Messages = {{.Role = "user", .Content = {{.Type = "text", .Text = "hi"}}}};
    return r;
  }
  static std::vector<std::string> Drain(llm::Stream& s) { return llm::testing::Drain(s); }

  // Each test gets a new fixture and so its own server; request counts start at zero.
  std::unique_ptr<OpenAIServer> server_;
};

TEST_F(ChatClientTest, TheExactRequest) {
  server_->Enqueue(OpenAIScript::TextAnswer("Hello", 10, 5));
  Request req = Simple();
  // The arguments are given as path, then limit, but expected on the wire as limit, then path: the
  // encoded object has its keys sorted.
  req.Messages.push_back(
      {.Role = "assistant",
       .ToolCalls = {{.ID = "call_1", .Name = "read", .Arguments = {{"path", "a.txt"}, {"limit", 10}}}}});
  req.Messages.push_back(
      {.Role = "tool",
       .ToolResult = domain::ToolResult{.ToolCallID = "call_1", .Name = "read", .Content = "text"}});
  req.Tools = {{"read", "Read a file", {{"type", "object"}}}};
  Client client = Make();
  auto stream = client.Stream(base::Context::Background(), req);
  ASSERT_TRUE(stream) << stream.error().Text();
  // Three "done" chunks are expected: one for the finish reason, one carrying the usage (10 + 5 =
  // 15 tokens), and one that the stream adds at its end. Callers therefore can't take the first
  // "done" for the end; only "EOF" is.
  EXPECT_EQ(Drain(**stream),
            (std::vector<std::string>{
                R"({"type":"text","text":"Hello"})", R"({"type":"done"})",
                R"({"type":"done","usage":{"completion_tokens":5,"prompt_tokens":10,"total_tokens":15}})",
                R"({"type":"done"})", "EOF"}));
  ASSERT_TRUE((*stream)->Close());

  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/chat/completions");  // the trailing "/" of the base URL is dropped
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer sk-test-123");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].Header("Accept"), "text/event-stream");
  // Compared as text, so the order of the keys counts as well. The arguments travel as a JSON
  // string inside the JSON, hence the escaped quotes, and the tool result's name is not sent.
  EXPECT_EQ(
      reqs[0].body,
      R"({"model":"deepseek-chat","stream":true,"stream_options":{"include_usage":true},"messages":[)"
      R"({"role":"user","content":"hi"},)"
      R"({"role":"assistant","content":"","tool_calls":[{"id":"call_1","type":"function","function":{"name":"read","arguments":"{\"limit\":10,\"path\":\"a.txt\"}"}}]},)"
      R"({"role":"tool","content":"text","tool_call_id":"call_1"}],)"
      R"("tools":[{"type":"function","function":{"name":"read","description":"Read a file","parameters":{"type":"object"}}}]})");
  EXPECT_EQ(reqs[0].body.find("temperature"), std::string::npos);
}

TEST_F(ChatClientTest, ErrorTexts) {
  for (const char* blank : {"", "   ", "\t"}) {
    Client client = Make(blank);
    auto got = client.Stream(base::Context::Background(), Simple());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "openai api key is empty");
  }
  EXPECT_EQ(server_->RequestCount(), 0u);  // a blank key never reaches the network

  // Over 10,000 bytes, so the cut at kMaxErrorBodyBytes takes effect, with the key near the front
  // where it survives the cut.
  const std::string body = "{\"error\":\"rate limited for key sk-test-123\"}" + std::string(10000, 'x');
  server_->Enqueue(OpenAIScript::Error(429, body));
  Client client = Make();
  auto got = client.Stream(base::Context::Background(), Simple());
  ASSERT_FALSE(got);
  const std::string first = body.substr(0, kMaxErrorBodyBytes);
  std::string redacted = first;
  // The expected text is cut first and redacted second, as in Stream. The key has 11 characters
  // and the marker 10, so 4,095 of the 4,096 remain.
  redacted.replace(first.find("sk-test-123"), 11, "[REDACTED]");
  EXPECT_EQ(got.error().Text(), "openai request failed: status=429 body=" + redacted);
  EXPECT_EQ(got.error().Text().find("sk-test-123"), std::string::npos);

  Client bad_url = Make();
  // The bracket of the IPv6 host is never closed. The error quotes the complete address, including
  // the path that Stream appended.
  bad_url.BaseURL = "http://[::1/v1";
  auto url_err = bad_url.Stream(base::Context::Background(), Simple());
  ASSERT_FALSE(url_err);
  EXPECT_EQ(url_err.error().Text(), "parse \"http://[::1/v1/chat/completions\": missing ']' in host");
}

// The last two rows show that a refusal outranks the status: 400 would otherwise give kUnknown and
// 500 kUnavailable, yet both become kInvalidArgument. The upper-case CONTENT_FILTER must be
// recognised too.
TEST_F(ChatClientTest, AFailedAnswerHasTheKindItsStatusReportsUnlessItRefusesTheContent) {
  const struct {
    int status;
    std::string body;
    base::ErrorKind kind;
    bool refused;
  } cases[] = {
      {429, "slow down", base::ErrorKind::kResourceExhausted, false},
      {503, "upstream down", base::ErrorKind::kUnavailable, false},
      {400, "bad model", base::ErrorKind::kUnknown, false},
      {400, R"({"error":{"code":"CONTENT_FILTER","message":"blocked"}})", base::ErrorKind::kInvalidArgument,
       true},
      {500, "Content Exists Risk", base::ErrorKind::kInvalidArgument, true},
  };
  // One client serves all the rows, so a failed call must leave nothing behind that affects the
  // next.
  Client client = Make();
  for (const auto& c : cases) {
    server_->Enqueue(OpenAIScript::Error(c.status, c.body));
    auto got = client.Stream(base::Context::Background(), Simple());
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().Text(),
              "openai request failed: status=" + std::to_string(c.status) + " body=" + c.body);
    EXPECT_EQ(got.error().Kind(), c.kind) << c.body;
    EXPECT_EQ(base::Is(got.error(), ErrContentRefused), c.refused) << c.body;
  }
}

TEST(ChatCompletionsURL, Table) {
  EXPECT_EQ(ChatCompletionsURL(""), "https://api.openai.com/v1/chat/completions");
  EXPECT_EQ(ChatCompletionsURL("https://api.deepseek.com/v1/"),
            "https://api.deepseek.com/v1/chat/completions");
  EXPECT_EQ(ChatCompletionsURL("https://x.example/v1///"), "https://x.example/v1/chat/completions");
  // Only slashes: nothing is left after trimming, so the default address applies.
  EXPECT_EQ(ChatCompletionsURL("///"), "https://api.openai.com/v1/chat/completions");
}

// Server-sent events exactly as a provider may put them on the wire.
TEST_F(ChatClientTest, ServerSentEvents) {
  using V = std::vector<std::string>;
  const std::string chunk = R"({"choices":[{"index":0,"delta":)";
  // Completes the JSON that chunk opens. The finish value is inserted raw, so a string would have
  // to bring its own quotes.
  auto delta = [&](const std::string& d, const std::string& finish = "null") {
    return chunk + d + R"(,"finish_reason":)" + finish + "}]}";
  };
  // A want list ends in "EOF" for a clean end, in a full "ERR: ..." text, or in a bare "ERR: "
  // where only the start of the message is checked.
  struct Case {
    const char* name;
    OpenAIScript script;
    V want;
  };
  std::vector<Case> cases;
  {
    OpenAIScript s;
    s.Raw(": keep-alive comment\n\n")
        .Raw("event: message\nid: 1\nretry: 10\n")
        .Raw("data: " + delta(R"({"content":"a"})") + "\n\n");
    // The line of three spaces is not empty on the wire; it is skipped only because lines are
    // trimmed first.
    s.Raw("\n\n   \n").Done();
    cases.push_back({"comments, other fields and blank lines are skipped",
                     s,
                     {R"({"type":"text","text":"a"})", R"({"type":"done"})", "EOF"}});
  }
  {
    OpenAIScript s;
    s.Raw("data:" + delta(R"({"content":"tight"})") + "\r\n\r\n").Raw("data:[DONE]\r\n\r\n");
    cases.push_back({"data: without a space, CRLF endings",
                     s,
                     {R"({"type":"text","text":"tight"})", R"({"type":"done"})", "EOF"}});
  }
  {
    OpenAIScript s;
    // Finish accounts for the first "done" and the end of the stream for the second; the scripts
    // without Finish expect just one.
    s.Reasoning("let me think").Text("answer").Finish("stop").Done();
    cases.push_back({"reasoning then text",
                     s,
                     {R"({"type":"thinking","text":"let me think"})", R"({"type":"text","text":"answer"})",
                      R"({"type":"done"})", R"({"type":"done"})", "EOF"}});
  }
  {
    OpenAIScript s;
    // Index 1 arrives first and in two parts, which join to {"dir":"src"}. The calls are expected
    // in index order, call_a before call_b, so they can't be passed on as they arrive. Empty
    // arguments leave the key out of the chunk.
    s.ToolCall(1, "call_b", "list", "{\"dir\":")
        .ToolCall(0, "call_a", "read", "")
        .ToolCall(1, "", "", "\"src\"}");
    s.Finish("tool_calls").Done();
    cases.push_back(
        {"interleaved tool-call indexes, empty arguments",
         s,
         {R"({"type":"tool_call","toolCall":{"id":"call_a","name":"read"}})",
          R"({"type":"tool_call","toolCall":{"id":"call_b","name":"list","arguments":{"dir":"src"}}})",
          R"({"type":"done"})", R"({"type":"done"})", "EOF"}});
  }
  {
    OpenAIScript s;
    // Valid JSON, but the arguments of a call must be an object.
    s.ToolCall(0, "call_a", "read", "[1,2]").Finish("tool_calls");
    cases.push_back(
        {"arguments that are a list",
         s,
         {R"(ERR: decode arguments of tool call "read": json: cannot unmarshal array into object)"}});
  }
  {
    OpenAIScript s;
    // The nesting sits inside the arguments, so the error names the tool call; in the next case
    // the event itself is too deep and the error stands alone.
    s.ToolCall(0, "call_a", "read", testsupport::NestedJsonArrays(300'000)).Finish("tool_calls");
    cases.push_back({"arguments nested 300,000 deep",
                     s,
                     {R"(ERR: decode arguments of tool call "read": JSON nested deeper than 512 levels)"}});
  }
  {
    OpenAIScript s;
    s.Text("before").Event(R"({"choices":[],"x":)" + testsupport::NestedJsonObjects(100'000) + "}");
    cases.push_back({"an event nested 100,000 deep",
                     s,
                     {R"({"type":"text","text":"before"})", "ERR: JSON nested deeper than 512 levels"}});
  }
  {
    OpenAIScript s;
    // Without a finish reason or [DONE], the orderly end of the body still yields the closing
    // "done".
    s.Text("cut short");
    cases.push_back({"a body that ends without [DONE]",
                     s,
                     {R"({"type":"text","text":"cut short"})", R"({"type":"done"})", "EOF"}});
  }
  {
    OpenAIScript s;
    // The line is complete and [DONE] follows it, so its length is the sole reason to fail. The
    // text received before it must still be delivered.
    s.Text("before").Raw("data: \"" + std::string(kMaxLineBytes + 10, 'x') + "\"\n\n").Done();
    cases.push_back({"an over-long line", s, {R"({"type":"text","text":"before"})", "ERR: line too long"}});
  }
  {
    OpenAIScript s;
    // Differs from the "cut short" case in how the connection ends: here the body is broken off,
    // and no "done" may follow "half".
    s.Text("half").Drop();
    cases.push_back(
        {"a dropped connection is an error, not an end", s, {R"({"type":"text","text":"half"})", "ERR: "}});
  }
  for (auto& c : cases) {
    server_->Enqueue(c.script);
    Client client = Make();
    auto stream = client.Stream(base::Context::Background(), Simple());
    ASSERT_TRUE(stream) << c.name << ": " << stream.error().Text();
    V got = Drain(**stream);
    // The wording after "unexpected EOF" is left open. The entry is checked by its prefix, then
    // reduced to the bare marker so that the comparison below can match.
    if (c.want.back() == "ERR: ") {
      ASSERT_EQ(got.size(), c.want.size()) << c.name;
      EXPECT_TRUE(got.back().starts_with("ERR: unexpected EOF")) << c.name << ": " << got.back();
      got.back() = "ERR: ";
    }
    if (c.want.back().starts_with("ERR: ")) {
      // The min keeps a result that is too short from being padded with empty strings.
      got.resize(std::min(got.size(), c.want.size()));  // callers stop at the error
    }
    EXPECT_EQ(got, c.want) << c.name;
    (void)(*stream)->Close();
  }
}

TEST_F(ChatClientTest, ToolCallArgumentsPastTheirCapEndTheStream) {
  // 17 fragments just under the line limit pass the 16 MiB a call's arguments may hold.
  OpenAIScript s;
  s.Text("before").ToolCall(0, "call_a", "read", "{\"p\":\"");
  // Each fragment adds 1,000,000 bytes and, with its JSON wrapping, stays below the 1,048,576 of
  // kMaxLineBytes, so the line limit can't fire first. Sixteen of them plus the opening 6 bytes
  // make 16,000,006, still under 16,777,216; the seventeenth makes 17,000,006 and goes over.
  const std::string fragment = R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":")" +
                               std::string(1'000'000, 'x') + R"("}}]}}]})";
  for (int i = 0; i < 17; ++i) s.Event(fragment);
  s.ToolCall(0, "", "", "\"}").Finish("tool_calls").Done();
  server_->Enqueue(std::move(s));
  Client client = Make();
  auto stream = client.Stream(base::Context::Background(), Simple());
  ASSERT_TRUE(stream) << stream.error().Text();
  EXPECT_EQ(Drain(**stream), (std::vector<std::string>{R"({"type":"text","text":"before"})",
                                                        R"(ERR: arguments of tool call "read" exceed 16777216 bytes)"}));
  (void)(*stream)->Close();
}

TEST_F(ChatClientTest, CancelFromAnotherThreadEndsABlockedRecv) {
  OpenAIScript s;
  s.Text("first").Stall();
  server_->Enqueue(s);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  Client client = Make();
  auto stream = client.Stream(ctx, Simple());
  ASSERT_TRUE(stream) << stream.error().Text();
  // Takes the one chunk there is, so the next Recv finds the queue empty and has to wait on the
  // connection.
  ASSERT_TRUE((*stream)->Recv());
  // The future is declared after stream and so destroyed before it; a future from std::async waits
  // for its task, which keeps the captured stream alive while Recv runs.
  auto blocked = std::async(std::launch::async, [&] { return (*stream)->Recv(); });
  // A timeout is the wanted result: Recv has not returned yet. The 10 s below is only an upper
  // bound.
  EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
  cancel();
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
  auto got = blocked.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled));
}

TEST_F(ChatClientTest, CloseFromAnotherThreadEndsABlockedRecv) {
  OpenAIScript s;
  // No event is sent at all, so Stream has to return on the response headers alone.
  s.Stall();
  server_->Enqueue(s);
  Client client = Make();
  auto stream = client.Stream(base::Context::Background(), Simple());
  ASSERT_TRUE(stream) << stream.error().Text();
  auto blocked = std::async(std::launch::async, [&] { return (*stream)->Recv(); });
  EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
  ASSERT_TRUE((*stream)->Close());
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
  // Only the failure is checked, not its kind; the cancelled context above must report kCanceled.
  EXPECT_FALSE(blocked.get());
}

TEST_F(ChatClientTest, ObservationHooksHearTheCall) {
  server_->Enqueue(OpenAIScript().Model("deepseek-v4").Text("x").Finish("stop"));
  std::vector<base::Json> requests;
  // Declared before stream because the hooks write to them by reference and the stream keeps a
  // copy of the context.
  std::vector<std::string> models, kinds;
  ObservationHooks hooks;
  hooks.RequestStarted = [&](const base::Json& r) { requests.push_back(r); };
  hooks.ResponseModel = [&](std::string_view m) { models.emplace_back(m); };
  hooks.OutputReceived = [&](std::string_view k) { kinds.emplace_back(k); };
  Client client = Make();
  auto stream = client.Stream(WithObservationHooks(base::Context::Background(), hooks), Simple());
  ASSERT_TRUE(stream);
  (void)Drain(**stream);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].contains("reasoning_effort"));  // the full form
  // The name is reported once per event, for the text and for the finish, without removing
  // repeats. The finish event counts as no output, so kinds holds a single entry.
  EXPECT_EQ(models, (std::vector<std::string>{"deepseek-v4", "deepseek-v4"}));
  EXPECT_EQ(kinds, std::vector<std::string>{"text"});
}

}  // namespace
}  // namespace velmar::llm::openai
