// The secretary's delivery of an incoming online-group message, from the event loop's queueing to
// the assistant's hint, in a group of 100,000 stored messages against one of 1,000, in one run
// (goal: the larger near 1x the smaller: the delivery reads the message it delivers by its key,
// never the group's history).
//
// Each size has a state.db, a stub of the cloud (the login and the group's profile, read at every
// delivery) and the secretary's side of the groups of its own, built once per process through the
// store; the folders are removed at exit. The hint is recorded, not sent to a gateway.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/die.h"
#include "bench/ratio_reporter.h"
#include "internal/api/social/social_groups.h"
#include "internal/base/json.h"
#include "internal/cloudnode/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {

using testsupport::StubAnswer;

constexpr const char* kAccount = "u-1";
constexpr const char* kGroup = "g-1";
constexpr const char* kSecretary = "pa";
// The messages delivered in turn, from the middle of the history: a message is queued again only
// after its last delivery has ended.
constexpr int kDelivered = 100;
constexpr std::chrono::minutes kDeliveryTimeout{1};

using bench::Die;

base::Time At(int64_t n) { return base::Time::FromUnix(1772330400 + n, 0); }

class Delivery {
 public:
  explicit Delivery(int messages) : messages_(messages) {
    auto stub = testsupport::StubServer::Start();
    if (!stub) Die(stub.error().Text());
    stub_ = std::move(*stub);
    manager_ = cloudnode::Manager::NewManager({.CredentialPath = dir_.File("cloud/cloud-node.json"),
                                               .DefaultServerURL = stub_->URL(),
                                               .Credentials = std::make_shared<platform::MemoryCredentialStore>()});
    const base::Json data = {{"user", {{"id", kAccount}}},
                             {"profile", base::Json::object()},
                             {"tokens", {{"access_token", "at-1"}, {"refresh_token", "rt-1"}}}};
    stub_->Enqueue("POST /v1/auth/login", StubAnswer::Body(200, base::EncodeJson(base::Json{{"data", data}})));
    if (auto signed_in = manager_->LoginAccount(base::Context::Background(), "{}"); !signed_in) {
      Die(signed_in.error().Text());
    }
    const base::Json group = {{"id", kGroup},
                              {"name", "合作群"},
                              {"members", base::Json::array()},
                              {"secretaries", {{{"owner_user_id", kAccount}, {"secretary_id", kSecretary}}}}};
    stub_->SetDefault(std::string("GET /v1/social-groups/") + kGroup,
                      StubAnswer::Body(200, base::EncodeJson(base::Json{{"data", {{"group", group}}}})));

    state_ = testsupport::OpenTestStore(dir_);
    for (int n = 0; n < messages; ++n) {
      const domain::SocialGroupMessage message{.ID = messageID(n),
                                               .AccountUserID = kAccount,
                                               .GroupID = kGroup,
                                               .SenderKind = "human",
                                               .SenderID = "u-" + std::to_string(2 + n % 7),
                                               .SenderName = "老王",
                                               .Direction = "incoming",
                                               .Content = "明天上午的评审改到十点，请把登录页的测试结果带上。",
                                               .Status = "delivered",
                                               .CreatedAt = At(n),
                                               .UpdatedAt = At(n)};
      if (auto st = state_->UpsertSocialGroupMessage(base::Context::Background(), message); !st) {
        Die(st.error().Text());
      }
    }

    secretary_.Assistant = {.ID = kSecretary, .EmployeeID = "0001", .Name = "助理", .Role = "executive_assistant"};
    secretary_.Conversation.ID = "conv-office";
    secretary_.Conversation.Participants = {secretary_.Assistant};
    store::SQLiteStore* raw = state_.get();
    groups_ = std::make_unique<social::SocialGroups>(social::SocialGroupsDeps{
        .Manager = manager_,
        .Messages = std::shared_ptr<store::SocialGroupMessageStore>(std::shared_ptr<void>(), raw),
        .FindSecretary = [this](const base::Context&) -> base::Result<social::CompanySecretary> { return secretary_; },
        .Hint = [this](const base::Context&, std::string_view, std::string_view, std::string_view,
                       const domain::Conversation&, std::string_view, std::string_view,
                       const domain::ConversationTurnSource&) -> base::Result<std::string> {
          std::lock_guard lock(mu_);
          ++hints_;
          hinted_.notify_all();
          return std::string();
        }});
  }
  ~Delivery() { groups_->Shutdown(); }

  // Queues the n-th of the delivered messages as the event loop does and waits for its hint and
  // for its task to end.
  void DeliverOne(int n) {
    const std::string id = messageID(messages_ / 2 + n % kDelivered);
    std::unique_lock lock(mu_);
    const int before = hints_;
    lock.unlock();
    groups_->QueueSocialGroupMessageForSecretary(kAccount, kGroup, id,
                                                 {.SecretaryID = kSecretary, .Receive = true, .DeliveryMode = "steer"});
    lock.lock();
    if (!hinted_.wait_for(lock, kDeliveryTimeout, [&] { return hints_ > before; })) Die("no hint for " + id);
    lock.unlock();
    while (groups_->DeliveriesInFlight() > 0) std::this_thread::yield();
  }

 private:
  static std::string messageID(int n) { return "gm-" + std::to_string(n); }

  int messages_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::StubServer> stub_;
  std::shared_ptr<cloudnode::Manager> manager_;
  std::unique_ptr<store::SQLiteStore> state_;
  social::CompanySecretary secretary_;
  std::unique_ptr<social::SocialGroups> groups_;
  std::mutex mu_;  // guards hints_
  std::condition_variable hinted_;
  int hints_ = 0;
};

// Built on first use and kept for the process: Google Benchmark calls a benchmark more than once.
Delivery& DeliveryWith(int messages) {
  static std::map<int, std::unique_ptr<Delivery>> deliveries;
  std::unique_ptr<Delivery>& d = deliveries[messages];
  if (!d) d = std::make_unique<Delivery>(messages);
  return *d;
}

void BM_SecretaryDelivery(benchmark::State& state) {
  Delivery& delivery = DeliveryWith(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) delivery.DeliverOne(n++);
}
BENCHMARK(BM_SecretaryDelivery)
    ->ArgName("messages")
    ->Arg(1000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {
          {"BM_SecretaryDelivery/messages:100000/real_time", "BM_SecretaryDelivery/messages:1000/real_time",
           "secretary's delivery in a group of 100,000 messages / of 1,000 (goal: near 1)"},
      });
  return 0;
}
