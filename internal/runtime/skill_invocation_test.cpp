// The skill tool inside a run: the run hands it the skills it froze and the skill the user named
// with "/name" in the message that started it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/runtime/runtime_test_util.h"
#include "internal/tools/skills/invoke_skill_tool.h"

namespace velmar::runtime {
namespace {

using testing::OpenAIScript;

class SkillInvocationTest : public testing::RunHarness {
 protected:
  void SetUp() override {
    RunHarness::SetUp();
    const std::string skill_dir = dir_.File("workspace/.velmar/skills/x");
    std::filesystem::create_directories(skill_dir);
    std::ofstream(skill_dir + "/SKILL.md")
        << "---\nname: x\nallowed-tools: read, grep\ndisable-model-invocation: true\n---\n\n<instructions>\n";
    SetEmployee({.SystemPrompt = "干活。", .Toolbox = {.Tools = {"*"}, .Skills = {"x"}}});
    options_.Tools = std::make_shared<const toolapi::StaticRegistry>(
        toolapi::NewStaticRegistry({std::make_shared<tools::skills::InvokeSkillTool>()}));
  }

  // The content of the tool result the model read after asking for skill x in a run of text.
  std::string LoadSkillIn(std::string text) {
    server_->Enqueue(OpenAIScript()
                         .ToolCall(0, "call-1", "invoke_skill", R"({"skill_name":"x","skill_args":" a b "})")
                         .Finish("tool_calls")
                         .Done());
    server_->Enqueue(OpenAIScript::TextAnswer("好"));
    const size_t before = ModelRequests().size();
    EXPECT_TRUE(RunDelivered(Deliver(std::move(text))));
    const auto requests = ModelRequests();
    if (requests.size() != before + 2) return "<no second model call>";
    const auto& last = requests.back()["messages"].back();
    EXPECT_EQ(last["role"], "tool");
    return last["content"].get<std::string>();
  }
};

TEST_F(SkillInvocationTest, ASkillReservedForTheUserLoadsOnlyWhenTheMessageNamesIt) {
  EXPECT_EQ(LoadSkillIn("/x： 按步骤来"), "[skill: x]\n[Allowed tools: read, grep]\n[Arguments]\na b\n\n<instructions>");
  EXPECT_EQ(LoadSkillIn("按步骤来"), R"(skill "x" not found; available skills: x)");
}

}  // namespace
}  // namespace velmar::runtime
