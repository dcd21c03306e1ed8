// Scripts described as JSON play like the scripts built in C++.
#include "tests/support/openai_script_json.h"

#include <gtest/gtest.h>

namespace velmar::testsupport {
namespace {

// The text has to be valid JSON, since spec is dereferenced even after a failed expectation. The
// refusals tested below are therefore those of ScriptFromJson, not of the JSON parser.
base::Result<OpenAIScript> Parse(std::string_view text) {
  auto spec = base::ParseJson(text);
  EXPECT_TRUE(spec.has_value()) << text;
  return ScriptFromJson(*spec);
}

// Control steps keep their place as "<control>", so a step out of order still shows. Pause, stall
// and drop look alike here, which is why the kinds are compared separately.
std::vector<std::string> Bytes(const OpenAIScript& script) {
  std::vector<std::string> out;
  for (const auto& step : script.steps) out.push_back(step.kind == OpenAIScript::Step::Kind::kBytes ? step.bytes : "<control>");
  return out;
}

TEST(ScriptFromJsonTest, StepsMatchTheBuilder) {
  auto parsed = Parse(R"({"steps":[{"text":"Hel"},{"reasoning":"hm"},
      {"toolCall":{"index":1,"id":"call_1","name":"write","arguments":"{\"path\":\"a\"}"}},
      {"finish":"tool_calls","usage":{"prompt_tokens":3}},{"usage":{"total_tokens":4}},
      {"pauseMs":250},{"raw":": comment\n\n"},{"done":true},{"stall":true},{"drop":true}]})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  OpenAIScript built;
  // The same ten steps in the same order as the JSON above. Usage is compared as bytes, so the
  // objects are written without spaces, as the encoder writes them.
  built.Text("Hel").Reasoning("hm").ToolCall(1, "call_1", "write", R"({"path":"a"})")
      .Finish("tool_calls", R"({"prompt_tokens":3})").Usage(R"({"total_tokens":4})")
      .Pause(std::chrono::milliseconds(250)).Raw(": comment\n\n").Done().Stall().Drop();
  EXPECT_EQ(Bytes(*parsed), Bytes(built));
  // An assertion, because the loop indexes both vectors by the same i.
  ASSERT_EQ(parsed->steps.size(), built.steps.size());
  for (size_t i = 0; i < built.steps.size(); ++i) {
    EXPECT_EQ(parsed->steps[i].kind, built.steps[i].kind) << i;
    EXPECT_EQ(parsed->steps[i].pause, built.steps[i].pause) << i;
  }
}

TEST(ScriptFromJsonTest, WholeAnswersAndErrors) {
  auto text = Parse(R"({"text":"Hello"})");
  ASSERT_TRUE(text.has_value());
  // Both sides carry the default token counts of TextAnswer, 10 and 5.
  EXPECT_EQ(Bytes(*text), Bytes(OpenAIScript::TextAnswer("Hello")));

  auto error = Parse(R"({"status":503,"body":"{\"error\":{\"message\":\"busy\"}}"})");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->status, 503);
  EXPECT_EQ(error->error_body, R"({"error":{"message":"busy"}})");
}

TEST(ScriptFromJsonTest, RefusesWhatItCannotPlay) {
  // In order: not an object, no known form, steps not an array, an unknown step, a negative pause,
  // a step that is no object, a status that is no number.
  for (std::string_view text : {R"([])", R"({})", R"({"steps":{}})", R"({"steps":[{"jump":1}]})",
                                R"({"steps":[{"pauseMs":-1}]})", R"({"steps":["text"]})", R"({"status":"500"})"}) {
    SCOPED_TRACE(text);
    auto parsed = Parse(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(parsed.error().Text().starts_with("script: ")) << parsed.error().Text();
  }
}

}  // namespace
}  // namespace velmar::testsupport
