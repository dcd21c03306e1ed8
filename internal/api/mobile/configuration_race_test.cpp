// Two configuration changes of one employee at once: while the first has read the employee and
// not yet written it, a second arrives. Whichever order they settle in, the stored record keeps
// both changes.
//
// The employee view is the real store's behind a wrapper that holds the first change just after
// its read, starts the second, and lets the first go on once the second has answered or has been
// kept waiting for a moment (the lock keeps it out until the first is written).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>

#include "internal/api/mobile/mobile_companion.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/employee_store.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/response_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::api::mobile {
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
  base::Result<std::optional<domain::Employee>> FindActiveEmployeeByParticipant(
      const base::Context& ctx, std::string_view id) override {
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

int Patch(MobileCompanion& mobile, const std::string& body) {
  auto request = httpserver::Request::New("PATCH", "/api/mobile/employees/0002/configuration");
  if (!request) return 0;
  request->Headers().Set("Content-Type", "application/json");
  request->SetBody(body);
  testsupport::ResponseRecorder w;
  mobile.HandleMobileEmployeeConfiguration(*request, w, "0002");
  return w.Code();
}

TEST(MobileConfigurationRaceTest, TwoChangesAtOnceBothLand) {
  testsupport::TempDir dir;
  std::shared_ptr<store::SQLiteStore> db = testsupport::OpenTestStore(dir);
  ASSERT_NE(db, nullptr);
  const base::Context ctx = base::Context::Background();
  ASSERT_TRUE(db->CreateEmployee(ctx, {.ID = "0002",
                                       .AgentType = "004",
                                       .RuntimeConfig = domain::EmployeeRuntimeConfig{.ModelName = "p/old"},
                                       .ParticipantID = "p1",
                                       .ConversationID = "conv-a",
                                       .Name = "小林",
                                       .Role = "employee",
                                       .Status = "active"}));

  MobileCompanion* mobile = nullptr;
  std::future<int> second;
  auto employees = std::make_shared<HeldEmployees>(db, [&] {
    second = std::async(std::launch::async, [&] {
      return Patch(*mobile, R"({"toolbox_override":{"skills":["weekly-report"]}})");
    });
    // Held out by the first change, the second answers only after it: waiting longer shows nothing.
    (void)second.wait_for(300ms);
  });
  MobileCompanion companion({.Settings = db, .Conversations = db, .Employees = employees, .Runs = db});
  mobile = &companion;

  EXPECT_EQ(Patch(companion, R"({"model_name":"p/new"})"), 200);
  ASSERT_TRUE(second.valid());
  EXPECT_EQ(second.get(), 200);
  const domain::Employee stored = db->GetEmployee(ctx, "0002").value();
  ASSERT_TRUE(stored.RuntimeConfig);
  EXPECT_EQ(stored.RuntimeConfig->ModelName, "p/new");
  EXPECT_EQ(stored.RuntimeConfig->Toolbox.Skills, std::vector<std::string>{"weekly-report"});
}

}  // namespace
}  // namespace velmar::api::mobile
