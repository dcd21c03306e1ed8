/*
 * Checks the decoder by feeding it whole payload texts and comparing the chunks, written as JSON,
 * with expected lists. DecodeAll runs a fresh decoder over the payloads and then ends the stream,
 * recording failures as text in the same list, so order is checked as well as content. Delta
 * builds the usual one-choice payload around a delta. One test walks a table of cases; the other
 * records what the observation hooks receive.
 */
#include "internal/llm/openai/event_decoder.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::llm::openai {
namespace {

// Decodes payloads in order (then End when `end`), giving the chunks as compact JSON texts, or
// "ERR: ..." where decoding failed.
std::vector<std::string> DecodeAll(const std::vector<std::string>& payloads, bool end = true,
                                   const base::Context& ctx = base::Context::Background()) {
  EventDecoder d;
  std::deque<Chunk> out;
  std::vector<std::string> got;
  // Runs after each call and before its error is recorded, so chunks queued ahead of a failure are
  // listed first.
  auto flush = [&] {
    for (auto& c : out) got.push_back(base::ToJsonText(c));
    out.clear();
  };
  // A failed payload does not stop the loop: the decoder goes on with the next one, and End still
  // runs.
  for (const auto& p : payloads) {
    auto st = d.Decode(ctx, p, out);
    flush();
    if (!st) got.push_back("ERR: " + st.error().Text());
  }
  if (end) {
    auto st = d.End(out);
    flush();
    if (!st) got.push_back("ERR: " + st.error().Text());
  }
  return got;
}

// All three arguments are raw JSON text. A finish reason therefore brings its own quotes, as in
// "\"stop\"", while the default is a bare null, and extra must start with a comma because it
// follows the choices array.
std::string Delta(const std::string& delta, const std::string& finish = "null",
                  const std::string& extra = "") {
  return R"({"model":"m","choices":[{"index":0,"delta":)" + delta + R"(,"finish_reason":)" + finish + "}]" +
         extra + "}";
}

// The done chunk without usage, as End gives it. A case that also has a finish reason expects two
// done chunks, one from the finish and one from End.
constexpr const char* kDone = R"({"type":"done"})";

TEST(EventDecoder, Table) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V payloads;
    // An empty list marks a case where the payload itself must fail. It cannot be confused with a
    // successful case, because a good stream gives at least the done chunk from End.
    V want;
  };
  // In the interleaved case, index 1 first gets {"d": and, after index 0 has begun, "."}, which
  // join to {"d":"."}; index 0 still comes out first. The list-arguments case expects only an
  // error: Decode merely gathers the text [1], and End fails on it before it can add its done
  // chunk.
  const Case cases[] = {
      {"text", {Delta(R"({"content":"hi"})")}, {R"({"type":"text","text":"hi"})", kDone}},
      {"reasoning then text in one delta",
       {Delta(R"({"content":"answer","reasoning_content":"think"})")},
       {R"({"type":"thinking","text":"think"})", R"({"type":"text","text":"answer"})", kDone}},
      {"interleaved indexes come out in index order",
       {Delta(R"({"tool_calls":[{"index":1,"id":"b","function":{"name":"list","arguments":"{\"d\":"}}]})"),
        Delta(R"({"tool_calls":[{"index":0,"id":"a","function":{"name":"read","arguments":""}}]})"),
        Delta(R"({"tool_calls":[{"index":1,"function":{"arguments":"\".\"}"}}]})"),
        Delta("{}", "\"tool_calls\"")},
       {R"({"type":"tool_call","toolCall":{"id":"a","name":"read"}})",
        R"({"type":"tool_call","toolCall":{"id":"b","name":"list","arguments":{"d":"."}}})", kDone, kDone}},
      {"text and a fragment in one delta both count",
       {Delta(
            R"({"content":"Let me look.","tool_calls":[{"index":0,"id":"c","function":{"name":"read","arguments":"{}"}}]})"),
        Delta("{}", "\"tool_calls\"")},
       {R"({"type":"text","text":"Let me look."})",
        R"({"type":"tool_call","toolCall":{"id":"c","name":"read"}})", kDone, kDone}},
      {"calls gathered when another finish reason ends the answer",
       {Delta(R"({"tool_calls":[{"index":0,"id":"c","function":{"name":"read","arguments":"{\"p\":1}"}}]})"),
        Delta("{}", "\"stop\"")},
       {R"({"type":"tool_call","toolCall":{"id":"c","name":"read","arguments":{"p":1}}})", kDone, kDone}},
      {"calls gathered when the stream ends without a finish reason",
       {Delta(R"({"tool_calls":[{"index":0,"id":"c","function":{"name":"read","arguments":" "}}]})")},
       {R"({"type":"tool_call","toolCall":{"id":"c","name":"read"}})", kDone}},
      {"finish with usage in the same chunk",
       {Delta("{}", "\"tool_calls\"", R"(,"usage":{"prompt_tokens":3})")},
       {R"({"type":"done","usage":{"prompt_tokens":3}})", kDone}},
      {"usage alone",
       {R"({"choices":[],"usage":{"completion_tokens":2}})"},
       {R"({"type":"done","usage":{"completion_tokens":2}})", kDone}},
      {"nothing in an empty event", {R"({"choices":[]})", R"({})", Delta("{}")}, {kDone}},
      {"arguments that are a list",
       {Delta(R"({"tool_calls":[{"index":0,"function":{"name":"f","arguments":"[1]"}}]})")},
       {R"(ERR: decode arguments of tool call "f": json: cannot unmarshal array into object)"}},
      {"a payload that is not JSON", {"{oops"}, {}},
      {"usage that is not an object", {R"({"choices":[],"usage":[1]})"}, {}},
      {"content of the wrong kind", {Delta(R"({"content":5})")}, {}},
      {"invalid UTF-8 is replaced, not an error",
       {Delta("{\"content\":\"a\xff\"}")},
       {"{\"type\":\"text\",\"text\":\"a\xEF\xBF\xBD\"}", kDone}},
  };
  for (const auto& c : cases) {
    V got = DecodeAll(c.payloads);
    if (c.want.empty()) {
      // Error cases: the event fails, and the answer still ends with "done".
      ASSERT_EQ(got.size(), 2u) << c.name;
      // Only the prefix is compared, so the wording of parser messages can change without breaking
      // these cases.
      EXPECT_TRUE(got[0].starts_with("ERR: ")) << c.name << ": " << got[0];
      EXPECT_EQ(got[1], kDone) << c.name;
      continue;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(EventDecoder, ReportsModelsAndOutputKinds) {
  std::vector<std::string> models, kinds;
  ObservationHooks hooks;
  hooks.ResponseModel = [&](std::string_view m) { models.emplace_back(m); };
  hooks.OutputReceived = [&](std::string_view k) { kinds.emplace_back(k); };
  const base::Context ctx = WithObservationHooks(base::Context::Background(), hooks);
  (void)DecodeAll({Delta(R"({"content":"a","reasoning_content":"r"})"), Delta(R"({"reasoning_content":"r"})"),
                   Delta(R"({"tool_calls":[{"index":0,"function":{"arguments":""}}]})"),
                   Delta("{}", "\"stop\""), R"({"model":"","choices":[]})"},
                  true, ctx);
  // Five payloads give four names, because the last one has an empty model and is not reported.
  EXPECT_EQ(models, (std::vector<std::string>{"m", "m", "m", "m"}));
  // The first payload holds both text and reasoning but counts once, as text. The tool-call
  // fragment counts although its arguments are empty, and the finish and the payload without
  // choices add nothing.
  EXPECT_EQ(kinds, (std::vector<std::string>{"text", "thinking", "tool_call"}));
}

}  // namespace
}  // namespace velmar::llm::openai
