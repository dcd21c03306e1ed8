#include "internal/openaicodex/responses_decoder.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/openaicodex/errors.h"

namespace velmar::openaicodex {
namespace {

// What each payload yields: a chunk's JSON, "-" for none, or "ERR code".
std::vector<std::string> DecodeAll(const std::vector<std::string>& payloads, const base::Context& ctx = {}) {
  ResponsesDecoder d;
  std::vector<std::string> out;
  for (const auto& p : payloads) {
    auto got = d.Decode(ctx, p);
    if (!got) {
      const UserError* ue = AsUserError(got.error());
      out.push_back("ERR " + (ue ? ue->Code : got.error().Text()));
    } else {
      out.push_back(*got ? base::ToJsonText(**got) : "-");
    }
  }
  return out;
}

using V = std::vector<std::string>;

TEST(ResponsesDecoder, TextReasoningAndSummaries) {
  EXPECT_EQ(
      DecodeAll({R"({"type":"response.created","response":{"model":"gpt-5.4"}})",
                 R"({"type":"response.reasoning_summary_text.delta","delta":"Think"})",
                 R"({"type":"response.reasoning_summary_part.done"})",
                 R"({"type":"response.reasoning_text.delta","delta":"raw"})",
                 R"({"type":"response.output_text.delta","delta":"Hel"})",
                 R"({"type":"response.output_text.delta","delta":""})",
                 R"({"type":"response.refusal.delta","delta":"no"})", R"({"type":"response.unknown.kind"})"}),
      (V{"-", R"({"type":"thinking","text":"Think"})", R"({"type":"thinking","text":"\n\n"})",
         R"({"type":"thinking","text":"raw"})", R"({"type":"text","text":"Hel"})", "-",
         R"({"type":"text","text":"no"})", "-"}));
}

TEST(ResponsesDecoder, FunctionCallFromFragments) {
  EXPECT_EQ(
      DecodeAll(
          {R"({"type":"response.output_item.added","output_index":1,"item":{"type":"function_call","id":"fc_7","call_id":"call_7","name":"read","arguments":""}})",
           R"({"type":"response.function_call_arguments.delta","output_index":1,"delta":"{\"path\":"})",
           R"({"type":"response.function_call_arguments.delta","output_index":1,"delta":"\"a.md\"}"})",
           R"({"type":"response.output_item.done","output_index":1,"item":{"type":"function_call"}})"}),
      (V{"-", "-", "-",
         R"({"type":"tool_call","toolCall":{"id":"call_7|fc_7","name":"read","arguments":{"path":"a.md"}}})"}));
}

TEST(ResponsesDecoder, ArgumentsDoneReplacesFragmentsAndTheItemWins) {
  EXPECT_EQ(
      DecodeAll(
          {R"({"type":"response.output_item.added","output_index":0,"item":{"type":"function_call","call_id":"c","name":"n"}})",
           R"({"type":"response.function_call_arguments.delta","output_index":0,"delta":"{\"x\":1"})",
           R"({"type":"response.function_call_arguments.done","output_index":0,"arguments":"{\"x\":2}"})",
           R"({"type":"response.output_item.done","output_index":0,"item":{"type":"function_call","name":"real"}})"}),
      (V{"-", "-", "-", R"({"type":"tool_call","toolCall":{"id":"c","name":"real","arguments":{"x":2}}})"}));
}

TEST(ResponsesDecoder, CallIDCases) {
  struct Case {
    std::string name, added, done, want_id;
  };
  const std::vector<Case> cases = {
      {"no call ID anywhere, item ID known", "", R"({"type":"function_call","id":"fc_1","name":"n"})",
       "call_velmar_3|fc_1"},
      {"no call ID and no item ID", "", R"({"type":"function_call","name":"n"})", "call_velmar_3"},
      {"call ID from the announcement",
       R"({"type":"response.output_item.added","output_index":3,"item":{"type":"function_call","call_id":"call_s","id":"fc_s"}})",
       R"({"type":"function_call","name":"n"})", "call_s|fc_s"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> payloads;
    if (!c.added.empty()) payloads.push_back(c.added);
    payloads.push_back(R"({"type":"response.output_item.done","output_index":3,"item":)" + c.done + "}");
    const V got = DecodeAll(payloads);
    EXPECT_NE(got.back().find(R"("id":")" + c.want_id + R"(")"), std::string::npos)
        << c.name << ": " << got.back();
  }
}

TEST(ResponsesDecoder, ArgumentCases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("")", R"({"type":"tool_call","toolCall":{"id":"c","name":"n"}})"},
      {R"("  \n ")", R"({"type":"tool_call","toolCall":{"id":"c","name":"n"}})"},
      {R"("[1,2]")", "ERR tool_arguments_invalid"},
      {R"("{broken")", "ERR tool_arguments_invalid"},
  };
  for (const auto& [args, want] : cases) {
    const V got = DecodeAll(
        {R"({"type":"response.output_item.done","output_index":0,"item":{"type":"function_call","call_id":"c","name":"n","arguments":)" +
         args + "}}"});
    EXPECT_EQ(got.back(), want) << args;
  }
}

TEST(ResponsesDecoder, CompletionCarriesUsageReasoningAndPhase) {
  const V got = DecodeAll({
      R"({"type":"response.output_item.done","output_index":0,"item":{"type":"reasoning","id":"rs_a","encrypted_content":"E1"}})",
      R"({"type":"response.output_item.added","output_index":1,"item":{"type":"message","phase":"final_answer"}})",
      R"({"type":"response.output_item.done","output_index":1,"item":{"type":"message"}})",
      R"({"type":"response.completed","response":{"model":"gpt-5.4","output":[],"usage":{"input_tokens":100,"output_tokens":20,"total_tokens":120,"input_tokens_details":{"cached_tokens":64},"output_tokens_details":{"reasoning_tokens":12}}}})",
  });
  EXPECT_EQ(
      got.back(),
      R"({"type":"done","usage":{"cache_read_input_tokens":64,"completion_tokens":20,"prompt_tokens":100,)"
      R"("reasoning_tokens":12,"total_tokens":120},"metadata":{"openai_codex_message_phase":"final_answer",)"
      R"("openai_codex_reasoning_items":"[{\"type\":\"reasoning\",\"id\":\"rs_a\",\"encrypted_content\":\"E1\"}]"}})");
}

TEST(ResponsesDecoder, TheCompletionsOwnReasoningItemsWin) {
  const V got = DecodeAll({
      R"({"type":"response.output_item.done","output_index":0,"item":{"type":"reasoning","id":"rs_stream"}})",
      R"({"type":"response.incomplete","response":{"output":[{"type":"reasoning","id":"rs_final"},{"type":"message","phase":"commentary"},{"type":"message","phase":""}]}})",
  });
  EXPECT_EQ(got.back(),
            R"({"type":"done","metadata":{"openai_codex_message_phase":"commentary",)"
            R"("openai_codex_reasoning_items":"[{\"type\":\"reasoning\",\"id\":\"rs_final\"}]"}})");
}

TEST(ResponsesDecoder, CompletionWithoutUsageOrResponse) {
  EXPECT_EQ(DecodeAll({R"({"type":"response.completed"})"}), V{R"({"type":"done"})"});
  EXPECT_EQ(DecodeAll({R"({"type":"response.completed","response":{"usage":{"output_tokens":3}}})"}),
            V{R"({"type":"done","usage":{"completion_tokens":3}})"});
}

TEST(ResponsesDecoder, Failures) {
  struct Case {
    std::string payload, want;
  };
  const std::vector<Case> cases = {
      {"", "ERR stream_format_changed"},
      {"{not json", "ERR stream_format_changed"},
      {R"(["an array"])", "ERR stream_format_changed"},
      {R"({"type":"response.output_text.delta","delta":5})", "ERR stream_format_changed"},
      {R"({"type":"response.output_item.done","output_index":0})", "ERR stream_format_changed"},
      {R"({"type":"response.output_item.done","output_index":0,"item":"text"})", "ERR stream_format_changed"},
      {R"({"type":"response.failed","response":{"error":{"message":"boom"}}})", "ERR response_failed"},
      {R"({"type":"error","code":"server_error","message":"overloaded"})", "ERR stream_error"},
      // An announcement that cannot be read changes nothing.
      {R"({"type":"response.output_item.added","output_index":0,"item":"text"})", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll({c.payload}).back(), c.want) << c.payload;

  ResponsesDecoder d;
  auto err = d.Decode({}, R"({"type":"error","code":"server_error","message":"overloaded"})");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(), "Codex 返回了错误，请稍后重试。");
  ASSERT_TRUE(err.error().Cause());
  EXPECT_EQ(err.error().Cause()->Text(), "server_error: overloaded");
}

TEST(ResponsesDecoder, ObservationHooksHearModelsAndToolCalls) {
  std::vector<std::string> heard;
  llm::ObservationHooks hooks;
  hooks.OutputReceived = [&](std::string_view t) { heard.push_back("out:" + std::string(t)); };
  hooks.ResponseModel = [&](std::string_view m) { heard.push_back("model:" + std::string(m)); };
  const base::Context ctx = llm::WithObservationHooks(base::Context::Background(), hooks);
  DecodeAll(
      {R"({"type":"response.created","response":{"model":"gpt-5.4-2026"}})",
       R"({"type":"response.output_item.added","output_index":0,"item":{"type":"function_call","call_id":"c"}})",
       R"({"type":"response.function_call_arguments.delta","output_index":0,"delta":"{}"})",
       R"({"type":"response.output_item.added","output_index":1,"item":{"type":"message"}})"},
      ctx);
  EXPECT_EQ(heard, (V{"model:gpt-5.4-2026", "out:tool_call", "out:tool_call"}));
}

TEST(ResponseError, Cases) {
  struct Case {
    int status;
    std::string body, code, message;
  };
  const std::vector<Case> cases = {
      {401, "", "login_expired", "ChatGPT 登录已失效，请重新登录。"},
      {429, R"({"error":{"type":"usage_limit_reached","resets_at":1767225600}})", "usage_limit_reached",
       "Codex 订阅额度已用完，恢复后可以继续使用。"},
      {429, "not json", "usage_limit_reached", "Codex 订阅额度已用完，请等待额度恢复。"},
      {403, R"({"error":{"code":"Rate_Limit_Exceeded","resets_at":0}})", "usage_limit_reached",
       "Codex 订阅额度已用完，请等待额度恢复。"},
      {400, R"({"error":{"code":"","type":"usage_limit_reached"}})", "usage_limit_reached",
       "Codex 订阅额度已用完，请等待额度恢复。"},
      {400, R"({"error":{"message":"bad model"}})", "request_rejected",
       "Codex 无法处理当前请求，可能是模型或协议已经变化。"},
      {503, "<html>down</html>", "backend_error", "Codex 服务暂时不可用，请稍后重试。"},
  };
  for (const auto& c : cases) {
    const base::Error err = ResponseError(c.status, c.body);
    const UserError* ue = AsUserError(err);
    ASSERT_NE(ue, nullptr);
    EXPECT_EQ(ue->Code, c.code) << c.status << " " << c.body;
    EXPECT_EQ(err.Text(), c.message) << c.status << " " << c.body;
    EXPECT_EQ(ue->StatusCode, c.status);
    EXPECT_FALSE(err.Cause());
  }
}

TEST(ResponseError, KindsTellWhatARetryMayChange) {
  using enum base::ErrorKind;
  const struct {
    int status;
    std::string body;
    base::ErrorKind kind;
  } cases[] = {
      {401, "", kUnauthenticated},
      {429, "not json", kResourceExhausted},
      {403, R"({"error":{"code":"rate_limit_exceeded"}})", kResourceExhausted},
      {400, R"({"error":{"message":"bad model"}})", kInvalidArgument},
      {503, "<html>down</html>", kUnavailable},
      {500, "", kUnavailable},
      {404, "", kUnknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResponseError(c.status, c.body).Kind(), c.kind) << c.status << " " << c.body;
}

}  // namespace
}  // namespace velmar::openaicodex
