// A board messenger for tests: it records what would go to the gateway, and fails the deliveries
// to the agents a test names.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/teamtask/dispatch/board_messenger.h"

namespace velmar::teamtask::testing {

struct Delivery {
  std::string Agent;
  std::string Key;  // empty for a plain message
  std::string Content;
};

class RecordingMessenger final : public dispatch::BoardMessenger {
 public:
  std::set<std::string> failing_agents;  // deliveries to these fail with "boom"

  base::Status DeliverBoardMessage(const base::Context&, std::string_view, std::string_view agent_id,
                                   std::string_view content) override {
    return record(agent_id, "", content);
  }
  base::Status DeliverBoardNotification(const base::Context&, std::string_view, std::string_view agent_id,
                                        std::string_view key, std::string_view content) override {
    return record(agent_id, key, content);
  }
  std::vector<Delivery> Deliveries() {
    std::lock_guard lock(mu_);
    return deliveries_;
  }
  std::vector<std::string> Agents() {
    std::vector<std::string> agents;
    for (const Delivery& d : Deliveries()) agents.push_back(d.Agent);
    return agents;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    deliveries_.clear();
  }

 private:
  base::Status record(std::string_view agent, std::string_view key, std::string_view content) {
    if (failing_agents.contains(std::string(agent))) return base::Fail("boom");
    std::lock_guard lock(mu_);
    deliveries_.push_back({std::string(agent), std::string(key), std::string(content)});
    return base::Ok();
  }
  std::mutex mu_;  // guards deliveries_
  std::vector<Delivery> deliveries_;
};

}  // namespace velmar::teamtask::testing
