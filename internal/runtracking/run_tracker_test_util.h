// The run tracker's test bench: the gateway's fixture (a real state.db with conversation "conv-1"
// of participants a1, a2, a3, the store's inbox and an event bus), a scripted run engine, and the
// gateway wired to a RunTracker as start-up wires them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/runtracking/run_tracker.h"
#include "internal/gateway/gateway_test_util.h"

namespace velmar::runtracking::testing {

using gateway::testing::Eventually;

class RunTrackerTest : public gateway::testing::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    engine_ = std::make_shared<gateway::testing::ScriptedRuntime>(store_);
    tracker_ = NewTracker();
    gateway_ = NewGateway(tracker_);
  }

  void TearDown() override {
    // Every job ends before the store goes: scripts that hold their run are cancelled.
    auto [bound, cancel] = base::WithTimeout(ctx_, std::chrono::seconds(20));
    EXPECT_TRUE(tracker_->ShutdownTrackedRuns(bound));
    gateway_->Close();
  }

  std::shared_ptr<RunTracker> NewTracker() {
    return RunTracker::New({.Runs = store_,
                            .Turns = store_,
                            .TurnHistory = store_,
                            .Events = bus_,
                            .Engine = engine_,
                            .SpeechPush = [spoken = spoken_](const base::Context&, const domain::ID& run_id) {
                              std::lock_guard lock(spoken->mu);
                              spoken->ids.push_back(run_id);
                              return base::Ok();
                            }});
  }

  std::shared_ptr<gateway::Service> NewGateway(const std::shared_ptr<RunTracker>& tracker) {
    gateway::ServiceDeps deps = Deps();
    deps.StartRun = tracker->StartRunHook();
    auto service = std::make_shared<gateway::Service>(std::move(deps));
    tracker->BindGateway(service);
    return service;
  }

  // A chat message to the agent through the gateway.
  gateway::UserMessageResult Deliver(std::string agent_id, std::string text = "你好") {
    auto result = gateway_->DeliverUserMessage(ctx_, "conv-1", agent_id, "", {{.Type = "text", .Text = text}},
                                               "default");
    EXPECT_TRUE(result) << (result ? "" : result.error().Text());
    return result ? *result : gateway::UserMessageResult{};
  }

  domain::Run StoredRun(const std::string& id) {
    auto run = store_->GetRun(ctx_, id);
    EXPECT_TRUE(run) << id;
    return run ? *run : domain::Run{};
  }
  domain::ConversationTurn StoredTurn(const std::string& id) {
    auto turn = store_->GetConversationTurn(ctx_, id);
    EXPECT_TRUE(turn) << id;
    return turn ? *turn : domain::ConversationTurn{};
  }
  std::vector<domain::Event> StoredEvents(const std::string& run_id) {
    auto events = store_->ListRunEvents(ctx_, run_id);
    EXPECT_TRUE(events) << run_id;
    return events ? *events : std::vector<domain::Event>{};
  }
  // The conversation's runs, oldest first.
  std::vector<domain::Run> Runs() {
    auto runs = store_->ListRunsByConversation(ctx_, "conv-1");
    EXPECT_TRUE(runs);
    return runs ? *runs : std::vector<domain::Run>{};
  }
  // Waits until the turn has reached a final status, and returns it.
  domain::ConversationTurn FinishedTurn(const std::string& id) {
    EXPECT_TRUE(Eventually([&] { return domain::RunStatusFinal(StoredTurn(id).Status); })) << id;
    return StoredTurn(id);
  }
  // Waits until the tracked job of the run has ended: whatever it writes has been written.
  void Settled(const std::string& run_id) {
    EXPECT_TRUE(Eventually([&] { return !tracker_->GetRunCancel(run_id); })) << run_id;
  }
  std::vector<domain::ID> Spoken() {
    std::lock_guard lock(spoken_->mu);
    return spoken_->ids;
  }

  // A script step: waits until the run's context ends and returns its error, writing nothing.
  static base::Result<domain::Run> HoldUntilCancelled(const base::Context& ctx) {
    ctx.Wait();
    return base::Fail(*ctx.Err());
  }

  std::shared_ptr<gateway::testing::ScriptedRuntime> engine_;
  std::shared_ptr<RunTracker> tracker_;
  std::shared_ptr<gateway::Service> gateway_;
  // Shared with the speech tasks, which end at the latest in TearDown's shutdown wait.
  struct SpokenRuns {
    std::mutex mu;  // guards ids
    std::vector<domain::ID> ids;
  };
  std::shared_ptr<SpokenRuns> spoken_ = std::make_shared<SpokenRuns>();
};

}  // namespace velmar::runtracking::testing
