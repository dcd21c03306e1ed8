// The permission endpoints over a real loopback socket through the assembled API, answering
// requests that in-process runs wait on in the approval service, with a real state.db behind both.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/permissions/service.h"

namespace velmar::api::permissions {
namespace {

using namespace std::chrono_literals;
using assembly::testing::Answer;
using ::velmar::permissions::InteractiveService;

// Serves the API with an approval service that the test also holds, so that one side can wait on a
// request in a thread while the other answers it over HTTP.
class PermissionEndpointsTest : public assembly::testing::EndpointTest {
 protected:
  // service_ has its value from its member initializer, before SetUp runs, so the server and the
  // waiting threads share the same one.
  assembly::LocalAPIOptions Options() override { return {.Permissions = service_}; }

  // Stores the one conversation and the run that every request here belongs to. The workspace path
  // ends in a slash on purpose of the "projectName" check, which expects "shop".
  void SetUp() override {
    EndpointTest::SetUp();
    domain::Conversation c;
    c.ID = "conv-1";
    c.Kind = "team";
    c.Title = "登录改版";
    c.Team = {.Name = "研发部"};
    c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Name = "小林", .Title = "前端工程师"}};
    c.WorkspacePath = "/work/projects/shop/";
    c.CreatedAt = base::Time::Now().UTC();
    c.UpdatedAt = c.CreatedAt;
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    // Names both the conversation and the agent, so a request without an agent can have "p1"
    // filled in from its run.
    ASSERT_TRUE(store_->CreateRun(ctx_, {.ID = "run-1", .ConversationID = "conv-1", .AgentID = "p1",
                                         .Status = "running", .CreatedAt = c.CreatedAt}));
  }

  void TearDown() override {
    // A test may end with a request undecided, and destroying a joinable std::thread terminates
    // the process. Such a request is rejected first to release its thread, then joined; threads
    // already joined by Decision are skipped.
    for (auto& [id, waiter] : waiters_) {
      if (waiter.joinable()) {
        (void)service_->Resolve(id, false, "", "");
        waiter.join();
      }
    }
  }

  // A run waiting on a request of its own; the record carries no agent when asked.
  std::string Wait(std::string id, bool without_agent = false) {
    domain::PermissionRequest request{.ID = id, .RunID = "run-1", .ConversationID = "conv-1", .AgentID = "p1",
                                      .ToolCall = {.ID = "c1", .Name = "ask"}, .WorkspacePath = "/work/projects/shop/"};
    if (without_agent) request.AgentID.clear();
    // Taken before the thread starts: the loop below waits for the list to grow past this count,
    // so on return the request is registered and can be answered. Nothing else may add or remove
    // requests meanwhile.
    const size_t before = service_->List().size();
    // The slot is made here: the waiting thread only writes its own element.
    auto& slot = decisions_.try_emplace(id, base::Fail("never decided")).first->second;
    // The request is captured by copy because it is a local of Wait, which returns while the
    // thread still runs. The slot can be a reference, because inserting into a std::map leaves
    // references to its other elements valid.
    waiters_[id] = std::thread([this, request, &slot] { slot = service_->Decide(ctx_, request); });
    while (service_->List().size() == before) std::this_thread::sleep_for(1ms);
    return id;
  }
  base::Result<domain::PermissionDecision> Decision(const std::string& id) {
    // Blocks until the request is decided, so the answer must be sent first. The join also makes
    // the thread's write to the slot visible here. Call it once for an ID: joining a thread twice
    // throws.
    waiters_[id].join();
    return decisions_.at(id);
  }

  base::Context ctx_;
  std::shared_ptr<InteractiveService> service_ = std::make_shared<InteractiveService>();
  std::map<std::string, std::thread> waiters_;
  std::map<std::string, base::Result<domain::PermissionDecision>> decisions_;
};

TEST_F(PermissionEndpointsTest, AWaitingRequestIsListedWithItsContextAndCounted) {
  Wait("perm-1");
  // This request names no agent, yet both records must show the same context: "p1" is found
  // through run-1, and the participant's details follow from it.
  Wait("perm-2", true);
  // Both route families must give the same answers; nothing here changes state, so the same two
  // requests serve both rounds.
  for (std::string prefix : {"/api/permissions", "/v1/permissions"}) {
    const Answer list = Call("GET", prefix);
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.contentType, "application/json");
    ASSERT_EQ(list.json["permissions"].size(), 2u);
    for (const auto& record : list.json["permissions"]) {
      EXPECT_EQ(record["status"], "pending");
      // A pending record has a zero ResolvedAt, and the handler then leaves the key out.
      EXPECT_FALSE(record.contains("resolvedAt"));
      EXPECT_EQ(record["context"], (base::Json{{"conversationId", "conv-1"},
                                               {"agentId", "p1"},
                                               {"conversationTitle", "登录改版"},
                                               {"teamName", "研发部"},
                                               {"projectName", "shop"},
                                               {"agentName", "小林"},
                                               {"employeeId", "e1"},
                                               {"employeeTitle", "前端工程师"}}))
          << record["request"]["id"];
    }
    EXPECT_EQ(Call("GET", prefix + "/summary").json, (base::Json{{"pendingCount", 2}}));
    const Answer bogus = Call("GET", prefix + "?state=bogus");
    EXPECT_EQ(bogus.status, 400);
    EXPECT_EQ(bogus.json, (base::Json{{"error", "审批状态筛选无效"}}));
  }
}

// Follows one approval through its answer, the waiting run, a second attempt and the handled list.
TEST_F(PermissionEndpointsTest, ApprovingWithAnEmptyBodyApprovesOnce) {
  const std::string id = Wait("perm-1");
  const Answer approved = Call("POST", "/api/permissions/" + id + "/approve");
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(approved.json, (base::Json{{"permissionId", id},
                                       {"decision", {{"allowed", true}, {"reason", "用户允许本次执行"}, {"scope", "once"}}},
                                       {"status", "approved"}}));
  // The thread that waited in Decide must receive the same reason and scope as the HTTP client was
  // told, defaults included.
  auto decision = Decision(id);
  ASSERT_TRUE(decision);
  EXPECT_EQ(*decision, (domain::PermissionDecision{.Allowed = true, .Reason = "用户允许本次执行", .Scope = "once"}));

  // The record is still known after its decision, so a repeat is a conflict (409) and not an
  // unknown request (404).
  const Answer again = Call("POST", "/api/permissions/" + id + "/approve");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json, (base::Json{{"error", "这项权限申请已经处理"}}));
  const Answer handled = Call("GET", "/api/permissions?state=handled");
  ASSERT_EQ(handled.json["permissions"].size(), 1u);
  EXPECT_EQ(handled.json["permissions"][0]["grantedScope"], "once");
  EXPECT_TRUE(handled.json["permissions"][0].contains("resolvedAt"));
}

TEST_F(PermissionEndpointsTest, TheBodyChoosesScopeAndReason) {
  struct Case {
    std::string route, body;
    base::Json decision;
    std::string status;
  };
  // The empty rejection expects no "scope" key, since none was sent. The last row shows that a
  // rejection keeps an unknown scope, and that the blanks around the reason survive.
  const std::vector<Case> cases = {
      {"approve", R"({"scope":"run"})", {{"allowed", true}, {"reason", "用户允许当前运行使用该权限"}, {"scope", "run"}}, "approved"},
      {"reject", "", {{"allowed", false}, {"reason", "用户拒绝执行工具"}}, "rejected"},
      {"reject", R"({"reason":" 不行 ","scope":"whatever"})", {{"allowed", false}, {"reason", " 不行 "}, {"scope", "whatever"}},
       "rejected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route + c.body);
    // The pointer difference is the row's index, giving "perm-0", "perm-1" and "perm-2". Each row
    // needs an ID of its own because the records of earlier rows stay in the store.
    const std::string id = Wait("perm-" + std::to_string(&c - cases.data()));
    const Answer answer = Call("POST", "/v1/permissions/" + id + "/" + c.route, c.body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json["decision"], c.decision);
    EXPECT_EQ(answer.json["status"], c.status);
    // Read from the database and not over HTTP, to show that the decision was stored as well as
    // answered.
    auto record = store_->GetPermissionRecord(ctx_, id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Status, c.status);
    EXPECT_EQ(record->Reason, c.decision["reason"]);
    // Joins this row's thread before the next row starts another.
    ASSERT_TRUE(Decision(id));
  }
}

TEST_F(PermissionEndpointsTest, BadActionsAreRefused) {
  // One pending request serves all the rows in both rounds, which works only because none of them
  // may decide it.
  const std::string id = Wait("perm-1");
  struct Case {
    std::string target, body;
    int status;
    std::string answer;
  };
  for (std::string prefix : {"/api/permissions/", "/v1/permissions/"}) {
    // Two kinds of 404 appear: plain text when the path or the action names no operation, and JSON
    // when the path is well formed but the service does not know the ID. The row with the body "{"
    // has an empty answer, which means that only its status is compared.
    const std::vector<Case> cases = {
        {prefix + id + "/approve", R"({"scope":"forever"})", 400, R"({"error":"权限有效范围无效"})"},
        {prefix + id + "/approve", "{", 400, ""},
        {prefix + "abc", "", 404, "404 page not found\n"},
        {prefix + id + "/approve/", "", 404, "404 page not found\n"},
        {prefix + id + "/maybe", "", 404, "404 page not found\n"},
        {prefix + "perm-unknown/approve", "", 404, R"({"error":"not found"})"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target + " " + c.body);
      const Answer answer = Call("POST", c.target, c.body);
      EXPECT_EQ(answer.status, c.status) << answer.body;
      if (!c.answer.empty()) {
        // Both sides are trimmed, so a line end after the body makes no difference.
        EXPECT_EQ(base::TrimSpace(answer.body), base::TrimSpace(c.answer));
      }
    }
  }
  // Checks after both rounds that no refusal touched the record; TearDown then releases the
  // waiting thread.
  EXPECT_EQ(store_->GetPermissionRecord(ctx_, id)->Status, "pending") << "still waiting";
}

TEST_F(PermissionEndpointsTest, ARequestLeftPendingByAnEarlierProcessIsCancelled) {
  // Written straight into the store, before the new service is attached, so no thread waits on it
  // and nothing has to be joined.
  ASSERT_TRUE(store_->CreatePermissionRecord(
      ctx_, {.Request = {.ID = "perm-old", .RunID = "run-1", .CreatedAt = base::Time::Now().UTC()}, .Status = "pending"}));
  // A restarted program's service: the assembly attaches the store, which cancels what was pending.
  ASSERT_NO_FATAL_FAILURE(Serve({.Permissions = std::make_shared<InteractiveService>()}));
  auto record = store_->GetPermissionRecord(ctx_, "perm-old");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Status, "cancelled");
  EXPECT_EQ(record->Reason, "服务已重启，本次权限申请已失效");
  // Cancelled counts as handled, so a late approval gets 409 like any other repeat.
  const Answer answer = Call("POST", "/api/permissions/perm-old/approve");
  EXPECT_EQ(answer.status, 409);
  EXPECT_EQ(answer.json, (base::Json{{"error", "这项权限申请已经处理"}}));
}

TEST_F(PermissionEndpointsTest, WithoutAServiceNothingIsListedOrAnswered) {
  // Replaces the server from SetUp with one whose options hold no approval service.
  ASSERT_NO_FATAL_FAILURE(Serve({}));
  EXPECT_EQ(Call("GET", "/api/permissions").json, (base::Json{{"permissions", base::Json::array()}}));
  EXPECT_EQ(Call("GET", "/v1/permissions/summary").json, (base::Json{{"pendingCount", 0}}));
  // The handler tests for the service before it reads the body or the action, hence "not found" in
  // JSON for a well-formed path.
  const Answer answer = Call("POST", "/api/permissions/perm-1/approve");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.json, (base::Json{{"error", "not found"}}));
}

}  // namespace
}  // namespace velmar::api::permissions
