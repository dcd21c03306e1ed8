// The profile request through the configured model client to the scriptable model server, and the
// reading of its answers.
#include "internal/api/settings/assistant_profile.h"

#include <gtest/gtest.h>

#include <memory>

#include "internal/base/json.h"
#include "internal/llm/configured/client.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/openai_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::api::settings {
namespace {

using testsupport::OpenAIScript;

// The rows cover both fences, prose around the object, a key in capitals next to an unknown one,
// and braces that are missing or reversed. The last row is valid JSON with a number as the name,
// so it fails in the decoder and only the failure itself is asserted.
TEST(ParseAssistantProfileJSONTest, FindsTheObjectInFencesAndProse) {
  const struct {
    std::string text;
    std::string name;  // empty: the error below
    std::string error;  // empty: any decoding error
  } cases[] = {
      {"```json\n{\"name\":\"林夏\"}\n```", "林夏", ""},
      {"```\n{\"name\":\"林夏\"}\n```", "林夏", ""},
      {"好的，档案如下：{\"NAME\":\"林夏\",\"extra\":1} 希望你喜欢。", "林夏", ""},
      {"  {\"name\":\" 林夏 \",\"personality\":{\"Summary\":\"s\"}}  ", " 林夏 ", ""},
      {"没有档案", "", "assistant profile json not found"},
      {"} {", "", "assistant profile json not found"},
      {"{\"name\": 3}", "", ""},
  };
  for (const auto& c : cases) {
    auto got = parseAssistantProfileJSON(c.text);
    if (c.name.empty()) {
      ASSERT_FALSE(got) << c.text;
      if (!c.error.empty()) {
        EXPECT_EQ(got.error().Text(), c.error) << c.text;
      }
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    // The name is compared untrimmed: " 林夏 " keeps its blanks, since parsing leaves the values as
    // the model wrote them.
    EXPECT_EQ(got->Name, c.name) << c.text;
  }
}

TEST(AssistantProfileUserPromptTest, NamesTheOwnerAndTheAppearances) {
  // Written out by hand instead of taken from the resources, so a change to the list, its order or
  // the separator shows up here.
  const std::string options = "assistant-01, assistant-02, assistant-03, assistant-04";
  EXPECT_EQ(assistantProfileUserPrompt(" 王总 ", "总裁"),
            "董事长称呼：王总\n董事长职位：总裁\n请生成一位全新的董事长助理。appearance 必须从这些值里选择一个：" + options +
                "。");
  EXPECT_EQ(assistantProfileUserPrompt("", " "),
            "董事长称呼：董事长\n董事长职位：董事长\n请生成一位全新的董事长助理。appearance 必须从这些值里选择一个：" +
                options + "。");
}

// Runs the real configured client against a local model server. The same settings_ are saved in
// the store handed to the client and passed to the generator, so both sides agree on provider and
// model.
class GenerateAssistantProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto model = testsupport::OpenAIServer::Start();
    ASSERT_TRUE(model) << model.error().Text();
    model_ = std::move(*model);
    auto store = store::NewSQLiteStoreWithConfig(dir_.File("state.db"), "");
    ASSERT_TRUE(store) << store.error().Text();
    store_ = std::move(*store);
    // The part before the slash names the provider configured below, the rest is the model: the
    // server is expected to receive just "chat".
    settings_.Model.DefaultModel = "local/chat";
    settings_.Model.DefaultReasoningEffort = "low";
    settings_.Model.Providers = {{.Name = "local", .BaseURL = model_->BaseURL(), .APIKey = "sk-test", .Enabled = true}};
    settings_.Company.Owner.Name = "王总";
    ASSERT_TRUE(store_->SaveSettings({}, settings_));
    llm::configured::Options options;
    options.Store = store_.get();
    // Every lookup reports an unset variable, which keeps the environment of the machine running
    // the tests out of the result.
    options.Env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    client_ = std::make_unique<llm::configured::Client>(std::move(options));
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when the server may never have been
    // created.
    if (model_) model_->Close();
  }

  // The answer must be queued before the call, because the request is sent and read to its end
  // inside generateAssistantProfile.
  base::Result<domain::AssistantProfile> Generate(OpenAIScript answer) {
    model_->Enqueue(std::move(answer));
    return generateAssistantProfile({}, *client_, settings_, base::SystemClock());
  }

  // The order of declaration matters, as members are destroyed in reverse: the client goes before
  // the store it holds a raw pointer to, and the store before the directory with its database
  // file.
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::OpenAIServer> model_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::unique_ptr<llm::Client> client_;
  domain::Settings settings_;
};

TEST_F(GenerateAssistantProfileTest, AGoodAnswerBecomesTheProfile) {
  const std::string answer =
      "```json\n{\"name\":\"林夏\",\"age\":18,\"appearance\":\" assistant-04 \",\"personality\":{\"summary\":\"利落\","
      "\"traits\":[\"好奇\"]}}\n```";
  // The text arrives in two chunks and parses only if they are put together. Byte 20 falls between
  // two characters: 8 bytes of fence and newline, 9 of {"name":" and 3 of 林. A cut one byte
  // earlier or later would split a character.
  auto got = Generate(OpenAIScript().Reasoning("想一想").Text(answer.substr(0, 20)).Text(answer.substr(20)).Finish("stop"));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Name, "林夏");
  // 18 is the lower bound itself and is accepted; the next test has 17 refused.
  EXPECT_EQ(got->Age, 18);
  EXPECT_EQ(got->Appearance, "assistant-04");
  EXPECT_EQ(got->Personality.Traits, std::vector<std::string>{"好奇"});
  ASSERT_EQ(got->Raw.size(), 1u);
  // Equality with the whole answer shows that the fences are kept and that the reasoning chunk did
  // not leak into the text.
  EXPECT_EQ(got->Raw.at("generatedText"), base::JsonValue(answer));

  ASSERT_EQ(model_->RequestCount(), 1u);
  const base::Json body = model_->Requests()[0].JsonBody();
  EXPECT_EQ(body["model"], "chat");
  EXPECT_FALSE(body.contains("tools"));
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], assistantProfileSystemPrompt());
  EXPECT_EQ(body["messages"][1]["role"], "user");
  // The fixture sets only the owner's name, so the title is expected as the default.
  EXPECT_EQ(body["messages"][1]["content"], assistantProfileUserPrompt("王总", "董事长"));
}

TEST_F(GenerateAssistantProfileTest, AnUnusableAnswerFails) {
  // Each row breaks a single rule and satisfies those checked before it, so the error text tells
  // which check fired. 17 and 66 lie just outside the bounds.
  const struct {
    std::string answer;
    std::string error;
  } cases[] = {
      {"{\"name\":\"林夏\",\"age\":17,\"personality\":{\"summary\":\"s\"}}", "assistant age out of range"},
      {"{\"name\":\"林夏\",\"age\":66,\"personality\":{\"summary\":\"s\"}}", "assistant age out of range"},
      {"{\"name\":\" \",\"age\":30,\"personality\":{\"summary\":\"s\"}}", "assistant name is required"},
      {"{\"name\":\"林夏\",\"age\":30,\"personality\":{\"summary\":\"  \"}}", "assistant personality summary is required"},
      {"我不想写 JSON", "assistant profile json not found"},
  };
  for (const auto& c : cases) {
    auto got = Generate(OpenAIScript::TextAnswer(c.answer));
    ASSERT_FALSE(got) << c.answer;
    EXPECT_EQ(got.error().Text(), c.error) << c.answer;
  }
  // Here the error comes from the model client, not from this module's checks, so its text is left
  // open.
  EXPECT_FALSE(Generate(OpenAIScript::Error(500, "{\"error\":{\"message\":\"down\"}}"))) << "a failed call";
}

TEST(FallbackAssistantProfileTest, IsGeneratedWithoutRaw) {
  const domain::AssistantProfile profile = fallbackAssistantProfile();
  EXPECT_EQ(profile.Name, "顾清禾");
  EXPECT_EQ(profile.Age, 27);
  EXPECT_TRUE(profile.Enabled);
  EXPECT_TRUE(profile.Generated);
  // Raw holds a model's answer, and the built-in profile has none.
  EXPECT_TRUE(profile.Raw.empty());
  EXPECT_EQ(profile.Personality.Boundaries.size(), 3u);
}

}  // namespace
}  // namespace velmar::api::settings
