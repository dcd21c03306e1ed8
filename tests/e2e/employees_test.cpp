// The chairman's employee endpoints on the running velmar: the scriptable model server records what
// the agents are told, sqlite3 reads state.db. A renamed or re-gendered employee learns it in its
// next run, a hired one is told its name and title, a dismissed one no longer answers.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

// Team "conv-1" led by "p0" (employee e0), with the female designer "p1" (employee e1, style-02).
class EmployeesProgram : public testing::ModelProgram {
 protected:
  // The order matters: the model server runs and the database is seeded before velmar starts, so
  // the program finds the team already in place when it opens its store.
  void SetUp() override {
    StartModel();
    std::filesystem::create_directories(home_.path() / "workspace");
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.TeamID = "T0001";
      c.WorkspacePath = home_.File("workspace");
      // Each member is written twice, here and as an Employee row below. The two are tied by ID to
      // ParticipantID and EmployeeID to ID, so a change to a name, role or gender in the seed
      // belongs in both.
      c.Participants = {
          {.ID = "p0", .EmployeeID = "e0", .Type = "001", .Name = "老周", .Role = "team_leader", .IsLeader = true},
          {.ID = "p1", .EmployeeID = "e1", .Type = "002", .Name = "小林", .Role = "employee", .Appearance = "style-02",
           .Gender = "female"}};
      const domain::EmployeeRuntimeConfig config{.SystemPrompt = "你是团队成员。"};
      const domain::Employee leader{.ID = "e0", .AgentType = "001", .RuntimeConfig = config, .ParticipantID = "p0",
                                    .ConversationID = "conv-1", .TeamID = "T0001", .Name = "老周",
                                    .Role = "team_leader", .Status = "active"};
      const domain::Employee member{.ID = "e1", .AgentType = "002", .RuntimeConfig = config, .ParticipantID = "p1",
                                    .ConversationID = "conv-1", .TeamID = "T0001", .Name = "小林", .Role = "employee",
                                    .Status = "active", .Appearance = "style-02", .Gender = "female"};
      return s.CreateConversation({}, c) && s.CreateEmployee({}, leader) && s.CreateEmployee({}, member);
    });
    // No test in this fixture enqueues an answer, so the runs all rely on this fallback text.
    model_->SetFallback(OpenAIScript::TextAnswer("收到。"));
    auto [child, health] = StartServing(Offline());
    // The child is stored before the assertion, so its output is available for the failure message
    // and TearDown can end it even when startup failed.
    running_.emplace(std::move(child));
    ASSERT_TRUE(health.has_value()) << running_->Output();
  }
  // The child process is destroyed before the base class tears down. Left to the destructor, it
  // would outlive ModelProgram::TearDown.
  void TearDown() override {
    running_.reset();
    ModelProgram::TearDown();
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  testsupport::HttpResponse Call(std::string_view method, const std::string& target, const std::string& body = "") {
    return testing::Call(Addr(), method, target, body);
  }
  // A body that doesn't parse gives a default Json instead of an error, so the failure shows up in
  // the comparison the caller makes.
  static base::Json JsonOf(const testsupport::HttpResponse& resp) {
    return base::ParseJson(resp.body).value_or(base::Json());
  }

  // The chairman's message to one participant; the run's ID.
  std::string SayTo(const std::string& agent, const std::string& text) {
    // Agent and text are pasted into the JSON unescaped, so callers must not pass quotes,
    // backslashes or control characters.
    auto resp = Call("POST", "/api/conversations/conv-1/messages",
                     R"({"agent_id":")" + agent + R"(","content":")" + text + "\"}");
    EXPECT_EQ(resp.status, 200) << resp.body;
    const base::Json json = JsonOf(resp);
    // The status check above is not fatal, so a refused message ends here with an empty ID.
    // Callers assert that it isn't empty before waiting on the run.
    return json.contains("run") ? json["run"]["id"].get<std::string>() : "";
  }
  // The first request the model server gets (within the state wait) whose body holds text.
  std::optional<std::string> ModelRequestWith(std::string_view text) {
    // Every pass scans the recorded requests from the start, so one that arrived before the call
    // is found too. The search is on the raw body, so text must be spelled as it is in the
    // serialized JSON.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& request : model_->Requests()) {
        if (request.body.find(text) != std::string::npos) return request.body;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  // Flattens the team into one string, such as "p0:老周,p1:小林", so one comparison covers both
  // membership and names.
  std::string Participants() {
    return Sql("SELECT group_concat(json_extract(p.value, '$.id') || ':' || json_extract(p.value, '$.name'), ',') "
               "FROM conversations, json_each(json_extract(value_json, '$.participants')) AS p "
               "WHERE conversations.id = 'conv-1';");
  }

  std::optional<testsupport::ChildProcess> running_;
};

TEST_F(EmployeesProgram, AnEditedEmployeeLearnsItsNewNameAndGenderInItsNextRun) {
  auto list = Call("GET", "/v1/employees");
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(JsonOf(list)["employees"].size(), 2u);
  // Pins the number of fields in a listed employee; adding or dropping one in the answer fails
  // here.
  EXPECT_EQ(JsonOf(list)["employees"][0].size(), 24u);

  EXPECT_EQ(JsonOf(Call("PATCH", "/api/employees/e1", R"({"name":"  "})"))["error"], "请输入有效的员工姓名");
  auto renamed = Call("PATCH", "/api/employees/e1", R"({"name":"新名","gender":"male"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  // The request named only the gender, yet the appearance moved from the seeded style-02 to
  // style-01 with it.
  EXPECT_EQ(JsonOf(renamed)["employee"]["appearance"], "style-01");
  EXPECT_EQ(Participants(), "p0:老周,p1:新名");
  // One PATCH changing two fields queues two messages, name first. The exact match also shows that
  // the refused blank name queued none.
  EXPECT_EQ(Sql("SELECT source || '|' || mode || '|' || json_extract(value_json, '$.metadata.field') "
                "FROM agent_inbox_messages WHERE agent_id = 'p1' ORDER BY rowid;"),
            "profile_change|steer|name\nprofile_change|steer|gender");

  // A portrait of 2 MiB inside the JSON passes the running server's body limit.
  const std::string image = "data:image/png;base64," + std::string((size_t{2} << 20) - 22, 'A');
  // The prefix "data:image/png;base64," is 22 characters, so the padding brings the data URL to
  // exactly 2097152, and the JSON around it makes the body slightly larger than 2 MiB.
  auto portrait = Call("PATCH", "/v1/employees/e1", R"({"custom_appearance_image":")" + image + "\"}");
  EXPECT_EQ(portrait.status, 200) << portrait.body.substr(0, 200);

  const std::string run = SayTo("p1", "你好");
  ASSERT_FALSE(run.empty());
  const std::optional<std::string> told = ModelRequestWith("你的姓名已经更改为“新名”。");
  ASSERT_TRUE(told.has_value()) << "the renamed agent's request";
  // Searched in the same request body that held the new name, so both changes must reach the model
  // together.
  EXPECT_NE(told->find("你的性别已经更改为“男”。"), std::string::npos);
  EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + run + "';", "completed"), "completed");
  // Read only after the run completed; the two rows queued by the edit must be gone by then.
  EXPECT_EQ(Sql("SELECT count(*) FROM agent_inbox_messages WHERE agent_id = 'p1';"), "0") << "delivered";
}

TEST_F(EmployeesProgram, AHiredMemberIsToldWhoItIsAndADraftStoresNothing) {
  const std::string before = Sql("SELECT value_json FROM conversations; SELECT value_json FROM employees;");
  auto draft = Call("GET", "/api/conversations/conv-1/employees/draft");
  ASSERT_EQ(draft.status, 200) << draft.body;
  EXPECT_EQ(JsonOf(draft)["draft"]["title"], "新员工");
  EXPECT_EQ(JsonOf(draft)["draft"]["role"], "employee");
  EXPECT_EQ(JsonOf(Call("GET", "/v1/conversations/conv-1/employees/draft?template_id=001"))["error"],
            "所选岗位模版当前不可用");
  // Compares the full stored rows with the snapshot, covering both the successful draft and the
  // refused template.
  EXPECT_EQ(Sql("SELECT value_json FROM conversations; SELECT value_json FROM employees;"), before);

  EXPECT_EQ(JsonOf(Call("POST", "/api/conversations/conv-1/employees",
                        R"({"source":"template","template_id":"002","name":"小林","gender":"female"})"))["error"],
            "团队中已存在员工：小林");
  auto hired = Call("POST", "/api/conversations/conv-1/employees",
                    R"({"source":"template","template_id":"002","name":"测试","gender":"female"})");
  ASSERT_EQ(hired.status, 201) << hired.body;
  const base::Json answer = JsonOf(hired);
  EXPECT_EQ(answer["employee"]["appearance"], "style-02");
  const std::string newcomer = answer["participant"]["id"].get<std::string>();
  const std::string title = answer["employee"]["title"].get<std::string>();
  // Two seeded members plus the newcomer; the refused duplicate name added nobody.
  EXPECT_EQ(answer["conversation"]["participants"].size(), 3u);
  // The model request escapes "<" and ">", so the text is looked for after its marker.
  const std::string joined = "你已加入团队。你的姓名：测试，岗位：" + title + "。";
  // json_extract turns a JSON true into 1. The message is already stored before anyone has written
  // to the newcomer.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.contextOnly') || '|' || role FROM messages WHERE agent_id = '" +
                newcomer + "';"),
            "1|system");

  const std::string run = SayTo(newcomer, "请自我介绍");
  ASSERT_FALSE(run.empty());
  EXPECT_TRUE(ModelRequestWith(joined).has_value()) << "the newcomer's request";
  EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + run + "';", "completed"), "completed");
}

TEST_F(EmployeesProgram, ADismissedEmployeeLeavesTheTeamAndNoLongerAnswers) {
  // A run of the member first, so the team has a session cached.
  const std::string first = SayTo("p1", "开始工作");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + first + "';", "completed"), "completed");

  EXPECT_EQ(JsonOf(Call("DELETE", "/api/employees/e0"))["error"], "团队负责人不能被开除");
  // The second pass dismisses an employee who is already inactive and must get the same answer as
  // the first.
  for (int i = 0; i < 2; ++i) {
    auto fired = Call("DELETE", "/api/employees/e1");
    ASSERT_EQ(fired.status, 200) << fired.body;
    EXPECT_EQ(JsonOf(fired)["employee"]["status"], "inactive");
  }
  // Dismissal removes the participant from the conversation but keeps the employee row, marked
  // inactive, which is why the list below still has two entries.
  EXPECT_EQ(Participants(), "p0:老周");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.status') FROM employees WHERE id = 'e1';"), "inactive");
  auto list = Call("GET", "/api/employees");
  EXPECT_EQ(JsonOf(list)["employees"].size(), 2u) << "still listed";
  // This path accepts PATCH and DELETE but not GET, and the plain-text body must match down to its
  // newline.
  auto not_served = Call("GET", "/api/employees/e1");
  EXPECT_EQ(not_served.status, 404);
  EXPECT_EQ(not_served.body, "404 page not found\n");

  // Uses Call directly because SayTo would report any status other than 200 as a failure.
  auto to_dismissed = Call("POST", "/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"还在吗"})");
  EXPECT_NE(to_dismissed.status, 200) << to_dismissed.body;
  // The leader must still complete a run after the team changed under the session cached by the
  // first run.
  const std::string leader_run = SayTo("p0", "继续");
  ASSERT_FALSE(leader_run.empty());
  EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + leader_run + "';", "completed"), "completed");
}

}  // namespace
}  // namespace velmar
