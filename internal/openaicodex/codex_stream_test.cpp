// The Codex Responses stream against the backend stub: decoding, the metadata round trip, the
// 401 retry, errors and the stream's end.
#include <future>
#include <thread>

#include "internal/openaicodex/manager_test_util.h"
#include "internal/openaicodex/responses_request.h"
#include "tests/support/nested_json.h"

namespace velmar::openaicodex::testing {
namespace {

std::string Ev(std::string_view json) { return std::string(json); }

// A recorded answer: reasoning summary, a message with a phase, one function call in fragments,
// completion with usage and the reasoning item.
std::vector<std::string> RecordedAnswer() {
  // The output_index ties the events together: 0 is the reasoning, 1 the message, 2 the function
  // call. The call's arguments come three times, as fragments, as the finished text and inside the
  // finished item, yet must lead to one call. The 15 events give six chunks.
  return {
      Ev(R"({"type":"response.created","response":{"id":"resp_1","model":"gpt-5.4-codex","status":"in_progress"}})"),
      Ev(R"({"type":"response.output_item.added","output_index":0,"item":{"type":"reasoning","id":"rs_1","summary":[]}})"),
      Ev(R"({"type":"response.reasoning_summary_text.delta","output_index":0,"delta":"Checking the file"})"),
      Ev(R"({"type":"response.reasoning_summary_part.done","output_index":0})"),
      Ev(R"({"type":"response.output_item.done","output_index":0,"item":{"type":"reasoning","id":"rs_1","encrypted_content":"gAAAA-enc","summary":[{"type":"summary_text","text":"Checking the file"}]}})"),
      Ev(R"({"type":"response.output_item.added","output_index":1,"item":{"type":"message","id":"msg_1","phase":"commentary","role":"assistant"}})"),
      Ev(R"({"type":"response.output_text.delta","output_index":1,"delta":"Reading "})"),
      Ev(R"({"type":"response.output_text.delta","output_index":1,"delta":"it now."})"),
      Ev(R"({"type":"response.output_item.done","output_index":1,"item":{"type":"message","id":"msg_1","role":"assistant"}})"),
      Ev(R"({"type":"response.output_item.added","output_index":2,"item":{"type":"function_call","id":"fc_9","call_id":"call_9","name":"read_file","arguments":""}})"),
      Ev(R"({"type":"response.function_call_arguments.delta","output_index":2,"delta":"{\"path\":"})"),
      Ev(R"({"type":"response.function_call_arguments.delta","output_index":2,"delta":"\"README.md\"}"})"),
      Ev(R"({"type":"response.function_call_arguments.done","output_index":2,"arguments":"{\"path\":\"README.md\"}"})"),
      Ev(R"({"type":"response.output_item.done","output_index":2,"item":{"type":"function_call","id":"fc_9","call_id":"call_9","name":"read_file","arguments":"{\"path\":\"README.md\"}"}})"),
      Ev(R"({"type":"response.completed","response":{"id":"resp_1","model":"gpt-5.4-codex","status":"completed","output":[{"type":"reasoning","id":"rs_1","encrypted_content":"gAAAA-enc","summary":[]},{"type":"message","id":"msg_1","phase":"commentary"},{"type":"function_call","id":"fc_9"}],"usage":{"input_tokens":1200,"input_tokens_details":{"cached_tokens":1024},"output_tokens":80,"output_tokens_details":{"reasoning_tokens":40},"total_tokens":1280}}})"),
  };
}

// Reads a stream to its end and makes it comparable as text: each chunk as JSON, then one closing
// entry, "EOF" for a proper end or "ERR " with the error's code.
std::vector<std::string> Drain(llm::Stream& s) {
  std::vector<std::string> out;
  for (;;) {
    auto c = s.Recv();
    if (!c) {
      const UserError* ue = AsUserError(c.error());
      // The normal end also arrives as an error, so it is told apart first. An error that is not a
      // UserError has no code and shows its text.
      out.push_back(c.error().Is(llm::kEndOfStream) ? "EOF" : "ERR " + (ue ? ue->Code : c.error().Text()));
      return out;
    }
    out.push_back(base::ToJsonText(*c));
  }
}

domain::Message UserText(std::string text) {
  domain::Message m;
  // The slash is deliberate input for the cache key, which shows it as an underscore: "conv/7"
  // with "emp-1" becomes "velmar_conv_7_emp-1".
  m.ConversationID = "conv/7";
  m.AgentID = "emp-1";
  m.Role = "user";
  m.Content = {{.Type = "text", .Text = std::move(text)}};
  return m;
}

class CodexStreamTest : public ManagerTest {};

// Plays two turns. The first checks the chunks, the hooks, the headers and the exact request; the
// second feeds the first turn's result back and checks what the backend is sent for it.
TEST_F(CodexStreamTest, DecodesTextReasoningAndToolCallsAndRoundTripsTheMetadata) {
  auto m = Make();
  // Ten hours of remaining life keep the credential from being refreshed before the call, so the
  // request carries exactly this token.
  const Credential c = Seed(10h);
  stub_->Enqueue(std::string(kResponsesRoute), StubAnswer::Events(RecordedAnswer())
                                                   .Header("x-codex-primary-used-percent", "55")
                                                   .Header("x-codex-primary-window-minutes", "300"));
  std::vector<std::string> heard;
  llm::ObservationHooks hooks;
  hooks.RequestStarted = [&](const base::Json& body) {
    heard.push_back("request:" + body["model"].get<std::string>());
  };
  hooks.ResponseModel = [&](std::string_view model) { heard.push_back("model:" + std::string(model)); };
  // The hooks travel inside the context, so Stream needs no parameter for them. They write to a
  // local list, which outlives the stream.
  const base::Context ctx = llm::WithObservationHooks(base::Context::Background(), hooks);

  llm::Request req;
  req.Model = "gpt-5.4";
  req.ReasoningEffort = "medium";
  // The system message ends up as "instructions" in the request and not as an item of "input".
  req.Messages = {{.Role = "system", .Content = {{.Type = "text", .Text = "You are the developer."}}},
                  UserText("Read the README.")};
  req.Tools = {{"read_file", "Read a file", {{"type", "object"}}}};
  auto stream = m->Stream(ctx, req);
  ASSERT_TRUE(stream) << stream.error().Text();
  const std::vector<std::string> chunks = Drain(**stream);
  ASSERT_TRUE((*stream)->Close());
  // Six chunks and the closing entry.
  ASSERT_EQ(chunks.size(), 7u);
  EXPECT_EQ(chunks[0], R"({"type":"thinking","text":"Checking the file"})");
  // The end of a summary part becomes a blank line, which keeps it apart from a following part.
  EXPECT_EQ(chunks[1], R"({"type":"thinking","text":"\n\n"})");
  EXPECT_EQ(chunks[2], R"({"type":"text","text":"Reading "})");
  EXPECT_EQ(chunks[3], R"({"type":"text","text":"it now."})");
  // The chunk's ID joins the call's call_id and item ID with a bar. Both are needed again in the
  // next turn, and the runtime carries only this one string.
  EXPECT_EQ(
      chunks[4],
      R"({"type":"tool_call","toolCall":{"id":"call_9|fc_9","name":"read_file","arguments":{"path":"README.md"}}})");
  // The reasoning item is kept as JSON text inside the metadata. Its summary is empty, so it is
  // the copy from the completed event and not the one from the item's own done event, which has
  // the summary text. The usage is renamed on the way: 1200 input tokens become prompt_tokens and
  // the 1024 cached ones cache_read_input_tokens.
  EXPECT_EQ(
      chunks[5],
      R"({"type":"done","usage":{"cache_read_input_tokens":1024,"completion_tokens":80,"prompt_tokens":1200,)"
      R"("reasoning_tokens":40,"total_tokens":1280},"metadata":{"openai_codex_message_phase":"commentary",)"
      R"("openai_codex_reasoning_items":"[{\"type\":\"reasoning\",\"id\":\"rs_1\",\"encrypted_content\":\"gAAAA-enc\",\"summary\":[]}]"}})");
  EXPECT_EQ(chunks[6], "EOF");
  // The request is observed before the answer names its model, and the two names may differ, as
  // they do here.
  EXPECT_EQ(heard[0], "request:gpt-5.4");
  EXPECT_EQ(heard[1], "model:gpt-5.4-codex");

  // The exact request.
  auto reqs = stub_->Requests(kResponsesRoute);
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.Header("Authorization"), "Bearer " + c.AccessToken);
  EXPECT_EQ(r.Header("chatgpt-account-id"), "acct-seeded");
  EXPECT_EQ(r.Header("originator"), "pi");
  EXPECT_EQ(r.Header("User-Agent"), "pi/velmar-go-1.5.0");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Accept"), "text/event-stream");
  EXPECT_EQ(r.Header("OpenAI-Beta"), "responses=experimental");
  EXPECT_EQ(r.Header("session-id"), "velmar_conv_7_emp-1");
  // Compared as text, so the order of the keys is checked along with their values.
  EXPECT_EQ(
      r.body,
      R"({"model":"gpt-5.4","store":false,"stream":true,"instructions":"You are the developer.",)"
      R"("input":[{"content":[{"text":"Read the README.","type":"input_text"}],"role":"user"}],)"
      R"("text":{"verbosity":"low"},"include":["reasoning.encrypted_content"],)"
      R"("prompt_cache_key":"velmar_conv_7_emp-1","tool_choice":"auto","parallel_tool_calls":true,)"
      R"("tools":[{"description":"Read a file","name":"read_file","parameters":{"type":"object"},"strict":null,)"
      R"("type":"function"}],"reasoning":{"effort":"medium","summary":"auto"}})");

  // The usage windows of the answer's headers.
  ASSERT_TRUE(m->RateLimits().Primary);
  // Comes from the x-codex-primary headers of the stub's answer, which are taken over before the
  // stream is returned.
  EXPECT_EQ(m->RateLimits().Primary->UsedPercent, 55);

  // The next turn: the runtime keeps the done chunk's metadata on the assistant message and copies
  // the tool call's ID into the result.
  auto done = base::FromJsonText<llm::Chunk>(chunks[5]);
  auto call = base::FromJsonText<llm::Chunk>(chunks[4]);
  ASSERT_TRUE(done && call);
  domain::Message answer;
  answer.Role = "assistant";
  answer.Content = {{.Type = "text", .Text = "Reading it now."}};
  answer.ProviderMetadata = done->Metadata;
  answer.ToolCalls = {*call->ToolCall};
  domain::Message result;
  result.Role = "tool";
  result.ToolResult =
      domain::ToolResult{.ToolCallID = call->ToolCall->ID, .Name = "read_file", .Content = "# Velmar"};
  req.Messages.push_back(answer);
  req.Messages.push_back(result);
  // This answer has no output_index, usage or reasoning. The done chunk is then bare, without
  // empty usage or metadata fields.
  stub_->Enqueue(std::string(kResponsesRoute),
                 StubAnswer::Events({R"({"type":"response.output_text.delta","delta":"Done."})",
                                     R"({"type":"response.completed","response":{}})"}));
  auto next = m->Stream(base::Context::Background(), req);
  ASSERT_TRUE(next) << next.error().Text();
  EXPECT_EQ(Drain(**next),
            (std::vector<std::string>{R"({"type":"text","text":"Done."})", R"({"type":"done"})", "EOF"}));
  const base::Json input = stub_->Requests(kResponsesRoute).back().JsonBody()["input"];
  // One user message, then three items from the single assistant message (reasoning, text, call),
  // then the tool's result. The system message is not counted.
  ASSERT_EQ(input.size(), 5u);
  // The reasoning goes back with its encrypted content and ahead of the message and the call that
  // followed it.
  EXPECT_EQ(base::EncodeJson(input[1]),
            R"({"encrypted_content":"gAAAA-enc","id":"rs_1","summary":[],"type":"reasoning"})");
  // The backend's own "msg_1" is not part of the metadata, so the message goes back under an ID
  // made for it. The phase is restored from the metadata.
  EXPECT_EQ(input[2]["id"], "msg_velmar_2");
  EXPECT_EQ(input[2]["phase"], "commentary");
  // The joined "call_9|fc_9" is split again: the first half is the call_id, the second the item's
  // ID.
  EXPECT_EQ(
      base::EncodeJson(input[3]),
      R"({"arguments":"{\"path\":\"README.md\"}","call_id":"call_9","id":"fc_9","name":"read_file","type":"function_call"})");
  // The result needs only the call_id half to be matched with its call.
  EXPECT_EQ(base::EncodeJson(input[4]),
            R"({"call_id":"call_9","output":"# Velmar","type":"function_call_output"})");
}

// Without a credential the call fails before anything is sent.
TEST_F(CodexStreamTest, NobodySignedInIsLoginRequired) {
  auto got = Make()->Stream({}, {.Model = "gpt-5.4"});
  ASSERT_FALSE(got);
  EXPECT_EQ(Code(got.error()), "login_required");
  EXPECT_EQ(StatusOf(got.error()), 401);
  EXPECT_EQ(got.error().Text(), "请先在模型设置中登录 ChatGPT。");
  // The new error wraps the old one as its cause, so callers can still test for the missing
  // credential.
  EXPECT_TRUE(got.error().Is(ErrCodexCredentialNotFound));
  EXPECT_EQ(stub_->Count(kResponsesRoute), 0u);
}

// The refused attempt renews the credential and sends the request again with the new token. The
// caller sees only the second answer.
TEST_F(CodexStreamTest, A401RefreshesOnceAndTriesAgain) {
  auto m = Make();
  Seed(10h);
  const std::string fresh = CodexStub::AccessToken("acct-2", "retry");
  // The two answers of the responses route are used in the order they are queued; the token answer
  // is asked for in between.
  stub_->Enqueue(std::string(kResponsesRoute),
                 StubAnswer::Body(401, R"({"error":{"code":"token_expired"}})"));
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(fresh, "rt-2"));
  // A completed event without a "response" object is still a proper end.
  stub_->Enqueue(std::string(kResponsesRoute), StubAnswer::Events({R"({"type":"response.completed"})"}));
  int requests_seen = 0;
  llm::ObservationHooks hooks;
  hooks.RequestStarted = [&](const base::Json&) { ++requests_seen; };
  auto got = m->Stream(llm::WithObservationHooks({}, hooks), {.Model = "gpt-5.4"});
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(Drain(**got), (std::vector<std::string>{R"({"type":"done"})", "EOF"}));
  auto reqs = stub_->Requests(kResponsesRoute);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer " + fresh);
  // The account header follows the renewed credential as well, not just the token.
  EXPECT_EQ(reqs[1].Header("chatgpt-account-id"), "acct-2");
  EXPECT_EQ(requests_seen, 2);  // once per attempt
  EXPECT_EQ(stub_->Count(kTokenRoute), 1u);
}

// These answers fail in Stream itself, since the status is known before a stream exists. The
// backend's status is kept in the error.
TEST_F(CodexStreamTest, UnsuccessfulAnswers) {
  struct Case {
    std::string name;
    std::vector<StubAnswer> answers;  // of the responses route, in order
    std::string code;
    int status;
    std::string message;
  };
  // In the first row the second 401 meets the attempt that may not retry, so it is reported as an
  // expired login and not refreshed again. The two 429 rows differ only in resets_at, and that
  // alone changes the message.
  const std::vector<Case> cases = {
      {"401 twice",
       {StubAnswer::Body(401, "{}"), StubAnswer::Body(401, "{}")},
       "login_expired",
       401,
       "ChatGPT 登录已失效，请重新登录。"},
      {"429 with a reset time",
       {StubAnswer::Body(429, R"({"error":{"type":"usage_limit_reached","resets_at":1767300000}})")},
       "usage_limit_reached",
       429,
       "Codex 订阅额度已用完，恢复后可以继续使用。"},
      {"429 without one",
       {StubAnswer::Body(429, R"({"error":{"type":"usage_limit_reached"}})")},
       "usage_limit_reached",
       429,
       "Codex 订阅额度已用完，请等待额度恢复。"},
      {"400",
       {StubAnswer::Body(400, R"({"error":{"message":"Unsupported model"}})")},
       "request_rejected",
       400,
       "Codex 无法处理当前请求，可能是模型或协议已经变化。"},
      {"503",
       {StubAnswer::Body(503, "upstream")},
       "backend_error",
       503,
       "Codex 服务暂时不可用，请稍后重试。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Manager for each row, so no row starts with what an earlier one left in memory.
    auto m = Make();
    Seed(10h);
    for (const auto& a : c.answers) stub_->Enqueue(std::string(kResponsesRoute), a);
    // Queued for every row, though only the row with two 401 answers refreshes its token.
    stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "rt"));
    auto got = m->Stream({}, {.Model = "gpt-5.4"});
    ASSERT_FALSE(got);
    EXPECT_EQ(Code(got.error()), c.code);
    EXPECT_EQ(StatusOf(got.error()), c.status);
    EXPECT_EQ(got.error().Text(), c.message);
  }
}

TEST_F(CodexStreamTest, AnUnreachableBackendIsRequestFailed) {
  ManagerOptions o = Options();
  // The address parses, so the failure comes from sending the request. There is no answer to take
  // a status from, and the error brings its own 502.
  o.Endpoints.BackendURL = "http://127.0.0.1:9/backend-api";
  auto m = Make(o);
  Seed(10h);
  auto got = m->Stream({}, {.Model = "gpt-5.4"});
  ASSERT_FALSE(got);
  EXPECT_EQ(Code(got.error()), "request_failed");
  EXPECT_EQ(StatusOf(got.error()), 502);
  ASSERT_TRUE(got.error().Cause());
}

// Opens a call at output_index 0; the events that follow it in a row refer to that same index.
constexpr const char* kCallAdded =
    R"({"type":"response.output_item.added","output_index":0,"item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"read","arguments":""}})";

// Argument deltas just under the 4 MiB line limit, five of them: past the 16 MiB a call may gather.
StubAnswer ArgumentsPastTheCap() {
  // Each delta carries 4,000,000 characters, below the line limit of 4,194,304. Four of them make
  // 16,000,000, still under 16,777,216; the fifth brings the total to 20,000,000 and crosses the
  // cap.
  const std::string delta = R"({"type":"response.function_call_arguments.delta","output_index":0,"delta":")" +
                            std::string(4'000'000, 'a') + "\"}";
  return StubAnswer::Events({kCallAdded, delta, delta, delta, delta, delta,
                             R"({"type":"response.output_item.done","output_index":0,"item":{"type":"function_call"}})"});
}

// The answers here start with a good status, so Stream succeeds and the trouble appears only while
// reading. Chunks that came before the failure are still delivered. The row with comments and
// other fields is the counterpart that ends well.
TEST_F(CodexStreamTest, AnswersThatEndBadly) {
  struct Case {
    std::string name;
    StubAnswer answer;
    std::vector<std::string> want;
  };
  // A bare "data:" line is not a blank line: its empty payload reaches the decoder and fails there
  // as a changed format. The line over 4 MiB fails earlier, in the line reader, so it is a read
  // error. Deeply nested arguments sit in a JSON string, so the event itself is flat and only the
  // call is invalid, while an event that is itself nested counts as a changed format. Both depths
  // must give an error and not exhaust the stack.
  const std::vector<Case> cases = {
      {"ends without completion",
       StubAnswer::Events({R"({"type":"response.output_text.delta","delta":"Hi"})"}),
       {R"({"type":"text","text":"Hi"})", "ERR stream_incomplete"}},
      {"[DONE] before completion", StubAnswer::Events({"[DONE]"}), {"ERR stream_incomplete"}},
      {"empty data payload", StubAnswer::Events({""}), {"ERR stream_format_changed"}},
      {"failed response",
       StubAnswer::Events({R"({"type":"response.failed","response":{}})"}),
       {"ERR response_failed"}},
      {"error event",
       StubAnswer::Events({R"({"type":"error","code":"overloaded","message":"try later"})"}),
       {"ERR stream_error"}},
      {"comments, other fields and CRLF are skipped",
       StubAnswer::Events({}).Bytes(": keep-alive\r\nevent: response.output_text.delta\r\n"
                                    "data:{\"type\":\"response.output_text.delta\",\"delta\":\"x\"}\r\n\r\n"
                                    "id: 3\nretry: 10\ndata: {\"type\":\"response.completed\"}\n\n"),
       {R"({"type":"text","text":"x"})", R"({"type":"done"})", "EOF"}},
      {"a line over 4 MiB",
       StubAnswer::Events({}).Bytes("data: {\"type\":\"x\",\"delta\":\"" +
                                    std::string((size_t{4} << 20) + 10, 'a') + "\"}\n\n"),
       {"ERR stream_read_failed"}},
      {"function call arguments nested 300,000 deep",
       StubAnswer::Events({kCallAdded, R"({"type":"response.output_item.done","output_index":0,"item":)"
                                       R"({"type":"function_call","call_id":"call_1","name":"read","arguments":")" +
                                           testsupport::NestedJsonArrays(300'000) + "\"}}"}),
       {"ERR tool_arguments_invalid"}},
      {"an event nested 100,000 deep",
       StubAnswer::Events({R"({"type":"response.output_text.delta","delta":"Hi"})",
                           R"({"type":"x","extra":)" + testsupport::NestedJsonObjects(100'000) + "}"}),
       {R"({"type":"text","text":"Hi"})", "ERR stream_format_changed"}},
      {"function call arguments past their cap", ArgumentsPastTheCap(), {"ERR tool_arguments_invalid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Make();
    Seed(10h);
    stub_->Enqueue(std::string(kResponsesRoute), c.answer);
    auto got = m->Stream({}, {.Model = "gpt-5.4"});
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(Drain(**got), c.want);
  }
}

// An incomplete response also ends with a done chunk. The stub then holds the body open with one
// more event behind the pause, and that event must not be seen.
TEST_F(CodexStreamTest, AfterDoneNothingMoreIsRead) {
  auto m = Make();
  Seed(10h);
  stub_->Enqueue(
      std::string(kResponsesRoute),
      StubAnswer::Events({R"({"type":"response.incomplete","response":{"incomplete_details":{}}})"})
          .Stall()
          .Event(R"({"type":"response.output_text.delta","delta":"late"})"));
  auto got = m->Stream({}, {.Model = "gpt-5.4"});
  ASSERT_TRUE(got);
  auto first = (*got)->Recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Type, "done");
  // The end is stable: asking again gives the same answer each time.
  for (int i = 0; i < 3; ++i) {
    auto again = (*got)->Recv();  // would block on the stalled body if it read
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().Is(llm::kEndOfStream));
  }
  ASSERT_TRUE((*got)->Close());
}

// A reader stuck on a silent backend must be freed in two ways, by Close from another thread and
// by cancelling the context given to Stream. Both surface as the same read error.
TEST_F(CodexStreamTest, CloseOrCancelWhileWaitingEndsTheRead) {
  for (bool cancel_ctx : {false, true}) {
    SCOPED_TRACE(cancel_ctx ? "context cancelled" : "closed from another thread");
    auto m = Make();
    Seed(10h);
    stub_->Enqueue(std::string(kResponsesRoute),
                   StubAnswer::Events({R"({"type":"response.output_text.delta","delta":"a"})"}).Stall());
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    auto got = m->Stream(ctx, {.Model = "gpt-5.4"});
    ASSERT_TRUE(got);
    // The other thread gets a plain pointer, while the result above keeps owning the stream. That
    // thread has finished by the time its result is taken below, before the owner goes away.
    llm::Stream* s = got->get();
    // Uses up the one chunk on offer, so the next Recv has to wait on the stalled body.
    ASSERT_TRUE(s->Recv());
    auto blocked = std::async(std::launch::async, [s] { return s->Recv(); });
    // Gives the other thread time to enter the read, so that the close or cancel meets a waiting
    // reader.
    std::this_thread::sleep_for(50ms);
    if (cancel_ctx) {
      cancel();
    } else {
      ASSERT_TRUE(s->Close());
    }
    // Waits for the other thread. If the read were not ended, the test would hang here.
    auto r = blocked.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(Code(r.error()), "stream_read_failed");
    EXPECT_EQ(StatusOf(r.error()), 502);
    // In the closing pass this is the second Close, which must succeed as well.
    ASSERT_TRUE(s->Close());
    cancel();
  }
}

// The message has no conversation ID, so no cache key is built and the header that copies it is
// missing too.
TEST_F(CodexStreamTest, WithoutAConversationThereIsNoSessionHeader) {
  auto m = Make();
  Seed(10h);
  stub_->Enqueue(std::string(kResponsesRoute), StubAnswer::Events({R"({"type":"response.completed"})"}));
  llm::Request req{.Model = "gpt-5.4"};
  req.Messages = {{.Role = "user", .Content = {{.Type = "text", .Text = "hi"}}}};
  auto got = m->Stream({}, req);
  ASSERT_TRUE(got);
  const auto r = stub_->Requests(kResponsesRoute).back();
  EXPECT_FALSE(r.HasHeader("session-id"));
  EXPECT_FALSE(r.JsonBody().contains("prompt_cache_key"));
  // With no system message in the request, a default instruction is sent in its place.
  EXPECT_EQ(r.JsonBody()["instructions"], "You are a helpful assistant.");
}

// A credential close to its end is renewed by the first lookup, before any request goes out. This
// spares the refused attempt that the 401 retry would need.
TEST_F(CodexStreamTest, AnExpiringCredentialIsRefreshedBeforeTheCall) {
  auto m = Make();
  // Two minutes are few enough to count as expiring, although the token is still valid.
  Seed(2min);
  const std::string fresh = CodexStub::AccessToken("acct-3", "pre");
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(fresh, "rt-3"));
  // One answer is enough, as no attempt is refused.
  stub_->Enqueue(std::string(kResponsesRoute), StubAnswer::Events({R"({"type":"response.completed"})"}));
  auto got = m->Stream({}, {.Model = "gpt-5.4"});
  ASSERT_TRUE(got) << got.error().Text();
  // The only request already carries the renewed token.
  EXPECT_EQ(stub_->Requests(kResponsesRoute).back().Header("Authorization"), "Bearer " + fresh);
}

}  // namespace
}  // namespace velmar::openaicodex::testing
