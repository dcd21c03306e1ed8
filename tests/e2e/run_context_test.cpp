// What the model reads on the running velmar program: the employee's system prompt with its fixed
// sections, the board summary, then the chat history, as the scriptable model server records the
// request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/http_client.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

// Each test begins with the program already serving: SetUp writes the configuration and the
// workspace, seeds one conversation with one employee, and only then starts the child. AskModel
// drives a run from outside, by posting a chat message over HTTP, and hands back what the model
// server recorded, so the tests judge the prompt as it was sent.
class RunContextProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    // Append mode keeps the settings already in config.yaml and adds the company section, whose
    // values the first test looks for in the system prompt.
    std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app) << "company:\n"
                                                                             "  name: 星河科技\n"
                                                                             "  owner:\n"
                                                                             "    name: 王总\n"
                                                                             "    title: 董事长\n";
    workspace_ = home_.File("workspace");
    std::filesystem::create_directories(workspace_);
    // The trailing spaces and the run of four newlines are deliberate: the first test expects the
    // two sentences with exactly one blank line between them.
    std::ofstream(workspace_ + "/AGENTS.md") << "先读需求。   \n\n\n\n再写代码。\n\n";
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.WorkspacePath = workspace_;
      c.Team = {.TeamTemplateID = "dev", .Name = "研发部", .CollaborationProtocol = "先评审再合并。"};
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
      domain::Employee e{.ID = "e1", .ParticipantID = "p1", .ConversationID = "conv-1", .TeamID = "T0001", .Name = "小林"};
      e.Role = std::string(domain::kEmployeeRoleTeamLeader);
      e.Status = std::string(domain::kEmployeeStatusActive);
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。", .Toolbox = {.Tools = {"*"}}};
      // The employee is created only if the conversation was, and Seed gets false if either step
      // fails.
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
    auto [child, health] = StartServing(Offline());
    // The child moves into the fixture before the assertion, which returns from SetUp on failure
    // and itself reads the output through program_. It also has to outlive SetUp, as the tests
    // talk to it.
    program_.emplace(std::move(child));
    ASSERT_TRUE(health.has_value()) << program_->Output();
  }

  void TearDown() override {
    // Destroyed here because a member would otherwise live on until after the base fixture's
    // teardown.
    program_.reset();
    ModelProgram::TearDown();
  }

  // Sends the chat message and returns the body of the model request it led to.
  base::Json AskModel(const std::string& text) {
    // Counted before the post, so that this is the index of the first new request. On a second
    // call with one request recorded, it is 1, the loop waits for a size of 2, and bodies[1] is
    // returned.
    const size_t before = ModelBodies().size();
    auto sent = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "POST", "/api/conversations/conv-1/messages",
                                   {{"Content-Type", "application/json"}}, base::Json{{"content", text}}.dump());
    EXPECT_TRUE(sent && sent->status == 200) << (sent ? sent->body : sent.error().Text());
    for (int i = 0; i < 1500 && ModelBodies().size() <= before; ++i) std::this_thread::sleep_for(10ms);
    const auto bodies = ModelBodies();
    EXPECT_GT(bodies.size(), before) << program_->Output();
    // After some 15 seconds without a request this gives an empty Json instead of reading past the
    // end; the expectation above has already recorded the failure.
    return bodies.size() > before ? bodies[before] : base::Json{};
  }

  std::vector<base::Json> ModelBodies() const {
    std::vector<base::Json> bodies;
    for (const auto& r : model_->Requests()) {
      // Requests to other endpoints are left out, so they cannot shift the indexes AskModel relies
      // on.
      if (r.target.ends_with("/chat/completions")) bodies.push_back(r.JsonBody());
    }
    return bodies;
  }

  std::string workspace_;
  std::optional<testsupport::ChildProcess> program_;
};

// The positions of the parts in text, which must all be there and in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n---\n" << text;
    // The search resumes after the match, so parts cannot overlap and a part listed twice must
    // occur twice.
    at = found + part.size();
  }
}

TEST_F(RunContextProgram, TheModelReadsThePromptTheBoardAndTheHistory) {
  model_->SetFallback(OpenAIScript::TextAnswer("收到"));
  const base::Json first = AskModel("hi");
  const auto& messages = first["messages"];
  ASSERT_EQ(messages.size(), 3u) << first.dump();
  EXPECT_EQ(messages[0]["role"], "system");
  const std::string system = messages[0]["content"].get<std::string>();
  const std::string today = base::Time::Now().FormatRFC3339Nano().substr(0, 10);
  ExpectInOrder(system, {"你是开发。",
                         "\n\n# 用户身份\n",
                         "\n- 称呼：王总\n- 身份：董事长",
                         "\n\n# 公司身份\n- 公司名称：星河科技\n",
                         "\n\n# 团队协作协议\n\n你当前属于团队：研发部。\n\n先评审再合并。",
                         "\n\n# 看板协作协议\n- ",
                         "\n\n# 公司协作守则",
                         "\n\n# 环境上下文\n - 工作目录: " + workspace_ + "\n - 日期: " + today + "\n - 平台: linux amd64",
                         "\n\n# Claude instructions\n\n## AGENTS.md\n\n先读需求。\n\n再写代码。"});
  const size_t board = system.find("# 看板协作协议");
  // The section ends before its first blank line, so 12 newlines mean the heading and 12 lines
  // below it.
  const std::string protocol = system.substr(board, system.find("\n\n", board) - board);
  EXPECT_EQ(std::count(protocol.begin(), protocol.end(), '\n'), 12) << protocol;

  EXPECT_EQ(messages[1]["role"], "system");
  EXPECT_EQ(messages[1]["content"],
            "# team_board_context（动态摘要）\n以下最多 8 条，完整内容必须调用看板工具读取。\n"
            "团队汇总：待认领 0，进行中 0，待验收 0，受阻 0。\n- 当前没有需要关注的看板任务。");
  EXPECT_EQ(messages[2]["role"], "user");
  EXPECT_EQ(messages[2]["content"], "hi");

  // The next run reads the same context ahead of the whole history.
  for (int i = 0; i < 500 && Sql("SELECT COUNT(*) FROM runs WHERE status = 'completed';") != "1"; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // The wait above lets the first run complete, so that its answer is in the history. The five
  // messages are then the two system ones, "hi", its answer and the new text.
  const base::Json second = AskModel("再说一次");
  const auto& next = second["messages"];
  ASSERT_EQ(next.size(), 5u) << second.dump();
  EXPECT_EQ(next[0]["content"], system);
  EXPECT_EQ(next[1]["content"], messages[1]["content"]);
  EXPECT_EQ(next[2]["content"], "hi");
  EXPECT_EQ(next[3]["role"], "assistant");
  EXPECT_EQ(next[3]["content"], "收到");
  EXPECT_EQ(next[4]["content"], "再说一次");
}

// A huge AGENTS.md is read up to 64 KiB at each run, and the model is told the rest was cut.
TEST_F(RunContextProgram, AnOverlongInstructionFileIsCutWithANoteSayingSo) {
  std::string rules = "第一条规则。\n";
  while (rules.size() <= 70 * 1024) rules += "规则 " + std::to_string(rules.size()) + "：保持整洁。\n";
  // This marker lies beyond 70 KiB, so finding it in the prompt would mean that the file was not
  // cut.
  rules += "最后一条规则。\n";
  std::ofstream(workspace_ + "/AGENTS.md", std::ios::trunc) << rules;
  model_->SetFallback(OpenAIScript::TextAnswer("收到"));

  const std::string system = AskModel("hi")["messages"][0]["content"].get<std::string>();
  const size_t instructions = system.find("# Claude instructions\n\n## AGENTS.md\n\n第一条规则。\n");
  ASSERT_NE(instructions, std::string::npos) << system.substr(0, 2000);
  const std::string note = "\n（AGENTS.md 超过 64 KiB，只读取了前 64 KiB）";
  EXPECT_TRUE(system.ends_with(note)) << system.substr(system.size() - 200);
  EXPECT_EQ(system.find("最后一条规则"), std::string::npos);
  // What remains after taking off the headings and the note is the number of bytes kept from the
  // file.
  const size_t read = system.size() - instructions - std::string("# Claude instructions\n\n## AGENTS.md\n\n").size() -
                      note.size();
  EXPECT_LE(read, 64u * 1024u);
  // These bytes are U+FFFD in UTF-8, the usual replacement for a broken sequence. The Chinese
  // characters take three bytes each, so a cut at a fixed byte count can fall inside one.
  EXPECT_EQ(system.find("\xEF\xBF\xBD"), std::string::npos) << "no character is split at the cut";
  // The lower bound catches a cut made far too early, yet leaves up to 1 KiB for ending short of
  // the limit.
  EXPECT_GT(read, 63u * 1024u);
}

}  // namespace
}  // namespace velmar
