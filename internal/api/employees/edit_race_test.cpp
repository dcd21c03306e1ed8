// Two requests on one employee at once: while an edit has read the employee and not yet written it,
// a second edit or a dismissal of the same employee arrives. Whatever order they settle in, the
// stored record keeps both changes and a dismissed employee stays dismissed.
//
// The employee view is the real store's behind a wrapper that holds the first edit just after its
// read, starts the second request, and lets the first go on once the second has answered or has
// been kept waiting for a moment (the organisation lock keeps it out until the first is written).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "internal/api/employees/routes.h"
#include "internal/api/server.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::api::employees {
namespace {

using namespace std::chrono_literals;

// The real employee view; the first read of an employee runs on_first_read before it returns.
class HeldEmployees final : public store::EmployeeStore {
 public:
  HeldEmployees(std::shared_ptr<store::SQLiteStore> inner, std::function<void()> on_first_read)
      : inner_(std::move(inner)), on_first_read_(std::move(on_first_read)) {}

  base::Status CreateEmployee(const base::Context& ctx, const domain::Employee& e) override {
    return inner_->CreateEmployee(ctx, e);
  }
  base::Result<domain::Employee> GetEmployee(const base::Context& ctx, std::string_view id) override {
    auto read = inner_->GetEmployee(ctx, id);
    if (std::function<void()> hook = std::exchange(on_first_read_, nullptr)) hook();
    return read;
  }
  base::Result<std::vector<domain::Employee>> ListEmployees(const base::Context& ctx) override {
    return inner_->ListEmployees(ctx);
  }
  base::Result<std::optional<domain::Employee>> FindActiveEmployeeByParticipant(const base::Context& ctx,
                                                                                std::string_view id) override {
    return inner_->FindActiveEmployeeByParticipant(ctx, id);
  }
  base::Status UpdateEmployee(const base::Context& ctx, const domain::Employee& e) override {
    return inner_->UpdateEmployee(ctx, e);
  }
  base::Status DeleteEmployee(const base::Context& ctx, std::string_view id) override {
    return inner_->DeleteEmployee(ctx, id);
  }

 private:
  std::shared_ptr<store::SQLiteStore> inner_;
  std::function<void()> on_first_read_;  // taken by the first read; the requests run one at a time up to it
};

TEST(EmployeeEditRaceTest, ASecondRequestDuringAnEditIsNeitherLostNorUndone) {
  struct Case {
    std::string name;
    std::string second_method;
    std::string second_body;
    std::function<void(const domain::Employee&)> check;
  };
  const std::vector<Case> cases = {
      {"an edit", "PATCH", R"({"personality":"细心"})",
       [](const domain::Employee& e) {
         EXPECT_EQ(e.Name, "新名");
         EXPECT_EQ(e.Personality, "细心");
       }},
      {"a dismissal", "DELETE", "",
       [](const domain::Employee& e) {
         EXPECT_EQ(e.Name, "新名");
         EXPECT_EQ(e.Status, "inactive") << "the edit must not bring the employee back";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::shared_ptr<store::SQLiteStore> db =
        testsupport::OpenTestStore((dir.path() / "state.db").string(), (dir.path() / "config.yaml").string());
    ASSERT_NE(db, nullptr);
    const base::Context ctx = base::Context::Background();
    domain::Conversation team = store::testing::MakeConversation("conv-a");
    team.Participants = {{.ID = "p1", .EmployeeID = "0002", .Type = "004", .Name = "小林", .Role = "employee"}};
    ASSERT_TRUE(db->CreateConversation(ctx, team));
    ASSERT_TRUE(db->CreateEmployee(ctx, {.ID = "0002", .AgentType = "004", .ParticipantID = "p1",
                                         .ConversationID = "conv-a", .Name = "小林", .Role = "employee",
                                         .Status = "active"}));

    std::string addr;
    std::future<base::Result<testsupport::HttpResponse>> second;
    auto employees = std::make_shared<HeldEmployees>(db, [&] {
      second = std::async(std::launch::async, [&] {
        return testsupport::Fetch(addr, c.second_method, "/api/employees/0002",
                                  {{"Content-Type", "application/json"}}, c.second_body);
      });
      // Held out by the first request, the second answers only after it: waiting longer shows nothing.
      (void)second.wait_for(300ms);
    });
    Server server({.Groups = {std::make_shared<EmployeeRoutes>(EmployeeRoutesDeps{
                       .Settings = db, .Conversations = db, .Employees = employees, .Inbox = db})}});
    auto handler = server.Routes();
    ASSERT_TRUE(handler) << handler.error().Text();
    auto http = testsupport::LoopbackServer::Start(*handler);
    ASSERT_TRUE(http) << http.error().Text();
    addr = (*http)->Addr();

    auto first = testsupport::Fetch(addr, "PATCH", "/api/employees/0002", {{"Content-Type", "application/json"}},
                                    R"({"name":"新名"})");
    ASSERT_TRUE(first) << first.error().Text();
    EXPECT_EQ(first->status, 200) << first->body;
    ASSERT_TRUE(second.valid());
    auto answered = second.get();
    ASSERT_TRUE(answered) << answered.error().Text();
    EXPECT_EQ(answered->status, 200) << answered->body;
    c.check(db->GetEmployee(ctx, "0002").value());
    (*http)->Close();
  }
}

}  // namespace
}  // namespace velmar::api::employees
