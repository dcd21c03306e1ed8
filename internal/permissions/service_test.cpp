/*
 * Runs InteractiveService against a real SQLite store in a temporary folder and a clock the tests
 * move by hand. Each test starts a Waiter, whose thread blocks in Decide, then answers or cancels
 * from the main thread, joins, and compares the decision with the stored record. The fixture does
 * not attach the store; tests that need it call AttachStore themselves, which also lets them
 * choose whether a request is already waiting at that moment.
 */
#include "internal/permissions/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "internal/base/clock.h"
#include "internal/store/errors.h"
#include "internal/store/store_test_util.h"
#include "tests/support/proc_table.h"

namespace velmar::permissions {
namespace {

using namespace std::chrono_literals;

const base::Time kCreated = base::Time::FromUnix(1'767'225'600, 0);        // 2026-01-01T00:00:00Z
// Lies 4400 seconds after kCreated, so a request's own time cannot be mistaken for one stamped by
// the service.
const base::Time kStart = base::Time::FromUnix(1'767'230'000, 0, 8 * 3600);  // the service's clock

domain::PermissionRequest Request(std::string id) {
  return {.ID = std::move(id), .RunID = "run-1", .ConversationID = "conv-1", .AgentID = "p1",
          .ToolCall = {.ID = "c1", .Name = "ask"}, .CreatedAt = kCreated};
}

// A Decide running on its own thread, until the test has seen its request waiting.
class Waiter {
 public:
  // Returns once List shows a request, so the test can answer at once. It looks for any request,
  // not this one, so earlier waits must be over. The service is captured by reference and must
  // outlive the thread.
  Waiter(InteractiveService& service, domain::PermissionRequest request, base::Context ctx = base::Context::Background())
      : thread_([this, &service, request = std::move(request), ctx] { result_ = service.Decide(ctx, request); }) {
    EXPECT_TRUE(testsupport::EventuallyTrue([&] { return !service.List().empty(); }));
  }
  // Must be called before the Waiter is destroyed, because destroying a std::thread that is still
  // joinable terminates the program. Joining also makes result_ readable without a lock.
  base::Result<domain::PermissionDecision> Join() {
    thread_.join();
    return result_;
  }

 private:
  // Declared before thread_ so that it is constructed before the thread can write to it.
  base::Result<domain::PermissionDecision> result_ = base::Fail("never decided");
  std::thread thread_;
};

class ServiceTest : public ::testing::Test {
 protected:
  // A failed lookup is reported as a test failure and yields an empty record, so the caller's
  // comparisons go on without dereferencing an error.
  domain::PermissionRecord Stored(std::string_view id) {
    auto record = store_->GetPermissionRecord(ctx_, id);
    EXPECT_TRUE(record) << (record ? "" : record.error().Text());
    return record ? *record : domain::PermissionRecord{};
  }

  base::Context ctx_;
  store::testing::TempDir dir_;
  std::unique_ptr<store::SQLiteStore> store_ = store::testing::OpenStore(dir_.File("state.db"));
  base::ManualClock clock_{kStart};
  // Declared last and therefore destroyed first, while the store and clock it borrows still exist.
  InteractiveService service_{clock_};
};

TEST_F(ServiceTest, AnAnswerWakesTheRunAndIsStoredOnce) {
  struct Case {
    std::string name;
    bool allowed;
    std::string scope;
    domain::PermissionRecord want;
    domain::PermissionDecision decision;
  };
  // In the rejected case the run sees scope "run" while the stored GrantedScope stays empty,
  // because nothing was granted.
  const std::vector<Case> cases = {
      {"approve without a scope", true, "", {.Status = "approved", .Reason = "好", .GrantedScope = "once"},
       {.Allowed = true, .Reason = "好", .Scope = "once"}},
      {"approve for the run", true, "run", {.Status = "approved", .Reason = "好", .GrantedScope = "run"},
       {.Allowed = true, .Reason = "好", .Scope = "run"}},
      {"reject with a scope", false, "run", {.Status = "rejected", .Reason = "好"},
       {.Allowed = false, .Reason = "好", .Scope = "run"}},
  };
  service_.AttachStore(store_.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the first case gives its index, so the IDs are "perm-0" to "perm-2". They
    // must differ, as all cases share one store.
    const std::string id = "perm-" + std::to_string(&c - cases.data());
    Waiter waiter(service_, Request(id));
    EXPECT_EQ(Stored(id).Status, "pending");
    EXPECT_EQ(Stored(id).Request.CreatedAt, kCreated) << "a request's own time is kept";
    // Moves time between request and answer, so ResolvedAt cannot pass by holding the start time.
    // The steps add up: the third case is answered nine minutes after kStart.
    clock_.Advance(3min);
    auto record = service_.ResolveRecord(ctx_, id, c.allowed, "好", c.scope);
    ASSERT_TRUE(record) << record.error().Text();
    auto decision = waiter.Join();
    ASSERT_TRUE(decision) << decision.error().Text();
    EXPECT_EQ(*decision, c.decision);
    const domain::PermissionRecord stored = Stored(id);
    EXPECT_EQ(stored.Status, c.want.Status);
    EXPECT_EQ(stored.Reason, c.want.Reason);
    EXPECT_EQ(stored.GrantedScope, c.want.GrantedScope);
    EXPECT_EQ(stored.ResolvedAt, clock_.Now().UTC()) << "answered at the service's time";
    auto again = service_.ResolveRecord(ctx_, id, true, "", "");
    ASSERT_FALSE(again);
    EXPECT_TRUE(base::Is(again.error(), ErrAlreadyHandled));
  }
}

TEST_F(ServiceTest, WithoutAStoreASecondAnswerIsNotFound) {
  Waiter waiter(service_, Request("perm-a"));
  ASSERT_EQ(service_.Records(ctx_, "pending")->size(), 1u);
  EXPECT_TRUE(service_.Records(ctx_, "handled")->empty());
  EXPECT_TRUE(service_.Resolve("perm-a", true, "", ""));
  ASSERT_TRUE(waiter.Join());
  auto again = service_.ResolveRecord(ctx_, "perm-a", true, "", "");
  ASSERT_FALSE(again);
  // With no record kept, the answered request is simply unknown. The same second answer gives
  // ErrAlreadyHandled once a store is attached.
  EXPECT_TRUE(base::Is(again.error(), store::ErrNotFound));
}

TEST_F(ServiceTest, AWaitEndedByItsRunCancelsTheRecord) {
  service_.AttachStore(store_.get());
  // Just the run's context is cancelled; ctx_ stays usable for reading the store afterwards.
  auto [ctx, cancel] = base::WithCancel(ctx_);
  Waiter waiter(service_, Request("perm-c"), ctx);
  clock_.Advance(1min);
  cancel();
  // Decide cancels the record before it returns, so the store may be checked only after this join.
  auto decision = waiter.Join();
  ASSERT_FALSE(decision);
  EXPECT_EQ(decision.error().Text(), "context canceled");
  const domain::PermissionRecord stored = Stored("perm-c");
  EXPECT_EQ(stored.Status, "cancelled");
  EXPECT_EQ(stored.Reason, kReasonRunEnded);
  EXPECT_EQ(stored.ResolvedAt, clock_.Now().UTC());
  EXPECT_TRUE(service_.List().empty());
  auto late = service_.ResolveRecord(ctx_, "perm-c", true, "", "");
  ASSERT_FALSE(late);
  EXPECT_TRUE(base::Is(late.error(), ErrAlreadyHandled));
}

TEST_F(ServiceTest, AttachingTheStoreCancelsStaleRecordsAndStoresTheWaitingOnes) {
  // Written straight to the store, with no Decide behind it, to stand for a record left by an
  // earlier process.
  ASSERT_TRUE(store_->CreatePermissionRecord(ctx_, {.Request = Request("perm-old"), .Status = "pending"}));
  // Starts before the store is attached, so "perm-new" exists in memory alone until AttachStore
  // writes it.
  Waiter waiter(service_, Request("perm-new"));
  service_.AttachStore(store_.get());
  const domain::PermissionRecord stale = Stored("perm-old");
  EXPECT_EQ(stale.Status, "cancelled");
  EXPECT_EQ(stale.Reason, kReasonRestarted);
  EXPECT_EQ(stale.ResolvedAt, clock_.Now().UTC());
  EXPECT_EQ(Stored("perm-new").Status, "pending");

  auto answer = service_.ResolveRecord(ctx_, "perm-old", true, "", "");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(base::Is(answer.error(), ErrAlreadyHandled));
  ASSERT_TRUE(service_.ResolveRecord(ctx_, "perm-new", true, "", ""));
  ASSERT_TRUE(waiter.Join());
  EXPECT_EQ(Stored("perm-new").Status, "approved");
}

TEST_F(ServiceTest, ARequestWithoutIDOrTimeGetsBoth) {
  service_.AttachStore(store_.get());
  domain::PermissionRequest request = Request("");
  // A zero time makes Decide stamp the request from its clock, just as the empty ID makes it
  // create one.
  request.CreatedAt = {};
  Waiter waiter(service_, request);
  const domain::PermissionRequest waiting = service_.List().at(0).Request;
  EXPECT_TRUE(waiting.ID.starts_with("perm-")) << waiting.ID;
  EXPECT_EQ(waiting.CreatedAt, clock_.Now().UTC());
  EXPECT_TRUE(service_.Resolve(waiting.ID, false, "", ""));
  auto decision = waiter.Join();
  ASSERT_TRUE(decision);
  // A rejection is still a successful result whose Allowed is false; errors are kept for waits
  // that end without an answer.
  EXPECT_FALSE(decision->Allowed);
}

}  // namespace
}  // namespace velmar::permissions
