// Teams created without a name, named by the running velmar from the chairman's first message to
// them: the scriptable model server answers the naming request, sqlite3 reads state.db and a
// conversation's event stream shows the new name as it is set.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

constexpr std::string_view kNamingInstruction = "生成一个简洁、具体、容易识别的团队名称";

class TeamNameProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    auto [child, health] = StartServing(Offline());
    running_.emplace(std::move(child));
    ASSERT_TRUE(health.has_value()) << running_->Output();
  }
  void TearDown() override {
    if (model_) model_->ReleaseStalls();
    running_.reset();
    ModelProgram::TearDown();
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  // A team without a name in the folder; its ID.
  std::string CreateTeam(const std::string& folder) {
    std::filesystem::create_directories(home_.path() / folder);
    auto resp = testing::Call(Addr(), "POST", "/api/conversations",
                              R"({"creation_mode":"empty","workspace_path":")" + home_.File(folder) + "\"}");
    EXPECT_EQ(resp.status, 200) << resp.body;
    auto json = base::ParseJson(resp.body).value_or(base::Json());
    EXPECT_EQ(json["conversation"]["nameSource"], "auto_pending") << resp.body;
    return json["conversation"]["id"].is_string() ? json["conversation"]["id"].get<std::string>() : "";
  }

  // The chairman's message to the team; the ID of its run, empty when its turn waits.
  std::string Say(const std::string& team, const std::string& text) {
    auto resp = testing::Call(Addr(), "POST", "/api/conversations/" + team + "/messages",
                              R"({"content":")" + text + "\"}");
    EXPECT_EQ(resp.status, 200) << resp.body << running_->Output();
    const base::Json json = base::ParseJson(resp.body).value_or(base::Json());
    return json.contains("run") ? json["run"]["id"].get<std::string>() : "";
  }

  // Waits (bounded) until the model server has seen n naming requests.
  bool NamingRequestsReach(size_t n) {
    for (int i = 0; i < 100; ++i) {
      if (NamingRequests().size() >= n) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Expects the stored conversation to carry name as its title and team name, given by the model
  // (waiting a generous bound for it).
  void ExpectNamed(const std::string& team, const std::string& name) {
    const std::string want = name + "|auto_generated|" + name;
    EXPECT_EQ(WaitSql("SELECT json_extract(value_json, '$.title') || '|' || json_extract(value_json, "
                      "'$.nameSource') || '|' || json_extract(value_json, '$.team.name') FROM conversations "
                      "WHERE id = '" + team + "';",
                      want),
              want);
  }

  // The naming requests the model server has seen.
  std::vector<base::Json> NamingRequests() const {
    std::vector<base::Json> found;
    for (const auto& request : model_->Requests()) {
      if (request.body.find(kNamingInstruction) != std::string::npos) found.push_back(request.JsonBody());
    }
    return found;
  }

  std::optional<testsupport::ChildProcess> running_;
};

TEST_F(TeamNameProgram, TheFirstMessageNamesTheTeamUniquelyWithinItsFolder) {
  // The team's own agent and the naming get the same answer, whichever asks first.
  model_->SetFallback(OpenAIScript::TextAnswer("“星辰项目组”。"));
  const std::string first = CreateTeam("w");
  testsupport::RawHttpConn stream = testing::OpenConversationStream(Addr(), first);
  Say(first, "做一个登录页");
  const std::string events = testing::ReadUntil(stream, "event: conversation.updated");
  ASSERT_NE(events.find("event: conversation.updated"), std::string::npos) << events;
  EXPECT_NE(events.find(R"("title":"星辰项目组")", events.find("event: conversation.updated")), std::string::npos)
      << events;
  ExpectNamed(first, "星辰项目组");

  const std::vector<base::Json> naming = NamingRequests();
  ASSERT_EQ(naming.size(), 1u);
  EXPECT_EQ(naming[0]["model"], "chat");
  EXPECT_FALSE(naming[0].contains("tools")) << naming[0].dump();
  ASSERT_EQ(naming[0]["messages"].size(), 2u) << naming[0].dump();
  EXPECT_EQ(naming[0]["messages"][0]["role"], "system");
  EXPECT_NE(naming[0]["messages"][1].dump().find("做一个登录页"), std::string::npos) << naming[0].dump();

  const std::string same_folder = CreateTeam("w");
  Say(same_folder, "再做一个注册页");
  ExpectNamed(same_folder, "星辰项目组 2");
  const std::string other_folder = CreateTeam("elsewhere");
  Say(other_folder, "做一个首页");
  ExpectNamed(other_folder, "星辰项目组");

  const std::string again = Say(first, "继续");
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + again + "';", "completed"), "completed");
  EXPECT_EQ(NamingRequests().size(), 3u) << "a named team is not named again";
}

TEST_F(TeamNameProgram, OneNamingAtATimeAndAFailedOneIsTriedAgain) {
  model_->SetFallback(OpenAIScript().Stall());
  const std::string team = CreateTeam("w");
  Say(team, "做一个登录页");
  ASSERT_TRUE(model_->WaitForRequests(2, 30s)) << "the agent's call and the naming";
  Say(team, "顺便做注册页");
  EXPECT_EQ(NamingRequests().size(), 1u);

  // The stalled naming ends without a name: the placeholder stays, and a later message tries again
  // (the job lets go of the team a moment after its answer: a message before that starts nothing).
  model_->SetFallback(OpenAIScript::TextAnswer("《增长小队》"));
  model_->ReleaseStalls();
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.nameSource') FROM conversations WHERE id = '" + team + "';"),
            "auto_pending");
  bool retried = false;
  for (int i = 0; i < 20 && !retried; ++i) {
    Say(team, "再加一个首页");
    retried = NamingRequestsReach(2);
  }
  ASSERT_TRUE(retried) << running_->Output();
  ExpectNamed(team, "增长小队");
  EXPECT_EQ(NamingRequests().size(), 2u);
}

}  // namespace
}  // namespace velmar
