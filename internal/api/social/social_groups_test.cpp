// The secretary's side of the online groups against a StubServer playing the cloud, with a real
// store and a manual clock for the waits on images still downloading.
#include "internal/api/social/social_groups.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "internal/base/json.h"
#include "internal/cloudnode/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/state_wait.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::social {
namespace {

using namespace std::chrono_literals;
using testsupport::StubAnswer;

// The group read that a delivery makes; the tests count its calls to see how often a delivery
// loaded the group.
constexpr std::string_view kGroupRoute = "GET /v1/social-groups/g-1";

// Signs an account in against the stub, opens a store with one conversation and wires a
// SocialGroups whose hints are recorded as strings. The manager and the groups share one manual
// clock, so a delivery's pauses pass only when a test advances it.
class SocialGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    manager_ = cloudnode::Manager::NewManager({.CredentialPath = dir_.File("cloud/cloud-node.json"),
                                               .DefaultServerURL = stub_->URL(),
                                               .Credentials = secrets_,
                                               .Clock = &clock_});
    // The account ID "u-1" must match the stored message's AccountUserID and the owner_user_id in
    // the group below.
    const base::Json data = {{"user", {{"id", "u-1"}}},
                             {"profile", base::Json::object()},
                             {"tokens", {{"access_token", "at-1"}, {"refresh_token", "rt-1"}}}};
    stub_->Enqueue("POST /v1/auth/login", StubAnswer::Body(200, base::EncodeJson(base::Json{{"data", data}})));
    auto signed_in = manager_->LoginAccount(base::Context::Background(), "{}");
    ASSERT_TRUE(signed_in && signed_in->Status == 200);
    // The secretaries entry pairs the signed-in account with the assistant's ID "pa", which is
    // what makes the assistant this group's secretary.
    const base::Json group = {{"id", "g-1"},
                              {"name", "合作群"},
                              {"members", base::Json::array()},
                              {"secretaries", {{{"owner_user_id", "u-1"}, {"secretary_id", "pa"}}}}};
    stub_->SetDefault(std::string(kGroupRoute),
                      StubAnswer::Body(200, base::EncodeJson(base::Json{{"data", {{"group", group}}}})));
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_TRUE(store_);
    secretary_.Conversation = store::testing::MakeConversation("conv-office");
    secretary_.Assistant = {.ID = "pa", .EmployeeID = "0001", .Name = "助理", .Role = "executive_assistant"};
    secretary_.Conversation.Participants = {secretary_.Assistant};
    ASSERT_TRUE(store_->CreateConversation(base::Context::Background(), secretary_.Conversation));
    store::SQLiteStore* raw = store_.get();
    // The three store pointers use the aliasing constructor with an empty owner: they are non-null
    // but own nothing. store_ keeps the ownership and must outlive groups_, which the member order
    // below ensures.
    groups_ = std::make_shared<SocialGroups>(SocialGroupsDeps{
        .Manager = manager_,
        .Messages = std::shared_ptr<store::SocialGroupMessageStore>(std::shared_ptr<void>(), raw),
        .Mailbox = std::shared_ptr<store::MailboxStore>(std::shared_ptr<void>(), raw),
        .Inbox = std::shared_ptr<store::AgentInboxStore>(std::shared_ptr<void>(), raw),
        .FindSecretary = [this](const base::Context&) -> base::Result<CompanySecretary> { return secretary_; },
        .Hint = [this](const base::Context&, std::string_view agent_id, std::string_view message_id,
                       std::string_view urgency, const domain::Conversation&, std::string_view inbox_source,
                       std::string_view tool_permission_mode,
                       const domain::ConversationTurnSource& source) -> base::Result<std::string> {
          // The hint is called on the delivery task's thread while the test thread reads hints_.
          std::lock_guard lock(mu_);
          // One string per hint, so a single comparison checks the assistant, message, urgency,
          // inbox source, permission mode and turn source together.
          hints_.push_back(std::string(agent_id) + "|" + std::string(message_id) + "|" + std::string(urgency) + "|" +
                           std::string(inbox_source) + "|" + std::string(tool_permission_mode) + "|" + source.Kind +
                           "|" + source.Channel);
          return std::string();
        },
        .Clock = &clock_});
  }
  // Joins the delivery tasks while the fixture is still whole. mu_ and hints_ are declared after
  // groups_ and so are destroyed before it; a task still running then would record its hint into
  // dead members. groups_ is null when SetUp stopped early, because TearDown runs even then.
  void TearDown() override {
    if (groups_) groups_->Shutdown();
  }

  // An incoming message of g-1 with one image in the given state.
  domain::SocialGroupMessage storeMessage(const std::string& image_status) {
    domain::SocialGroupMessage message{.ID = "gm-1",
                                       .AccountUserID = "u-1",
                                       .GroupID = "g-1",
                                       .SenderKind = "human",
                                       .SenderID = "u-2",
                                       .SenderName = "老王",
                                       .Direction = "incoming",
                                       .Content = "看图",
                                       .Status = "delivered",
                                       .CreatedAt = clock_.Now(),
                                       .UpdatedAt = clock_.Now()};
    // EXPECT rather than ASSERT here, since ASSERT can only be used in functions returning void.
    EXPECT_TRUE(store_->UpsertSocialGroupMessage(base::Context::Background(), message));
    setImage(image_status);
    // Read back after the image is stored, so that callers get the message as the store returns
    // it, not the local value.
    auto listed = store_->ListSocialGroupMessages(base::Context::Background(), "u-1", "g-1");
    EXPECT_TRUE(listed && listed->size() == 1);
    return listed ? listed->front() : message;
  }
  // Writes the same attachment ID each time, so a second call changes the status of the image
  // instead of adding another one. It expires an hour ahead, well past the two minutes the longest
  // test advances.
  void setImage(const std::string& status) {
    domain::SocialAttachment image{.ID = "img-1", .AccountUserID = "u-1", .MessageID = "gm-1", .MessageKind = "group",
                                   .TargetID = "g-1", .Kind = "image", .Name = "a.png", .MediaType = "image/png",
                                   .SizeBytes = 10, .Status = status};
    image.ExpiresAt = clock_.Now().Add(std::chrono::hours(1));
    image.CreatedAt = image.UpdatedAt = clock_.Now();
    EXPECT_TRUE(store_->UpsertSocialAttachments(base::Context::Background(), std::span(&image, 1)));
  }
  std::vector<std::string> hints() {
    std::lock_guard lock(mu_);
    return hints_;
  }

  base::ManualClock clock_{base::Time::ParseRFC3339("2026-03-01T10:00:00Z").value()};
  testsupport::TempDir dir_;
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ = std::make_shared<platform::MemoryCredentialStore>();
  std::unique_ptr<testsupport::StubServer> stub_;
  std::shared_ptr<cloudnode::Manager> manager_;
  std::unique_ptr<store::SQLiteStore> store_;
  CompanySecretary secretary_;
  std::shared_ptr<SocialGroups> groups_;
  std::mutex mu_;  // guards hints_
  std::vector<std::string> hints_;
};

const SecretaryDelivery kSteer{.SecretaryID = "pa", .Receive = true, .DeliveryMode = "steer"};
// What the Hint lambda records for a delivery of "gm-1" with kSteer.
const std::string kSteerHint = "pa|gm-1|steer|social_group_message|default|external|social_group";

TEST_F(SocialGroupsTest, AnImageStillDownloadingHoldsTheHintUntilItArrives) {
  const domain::SocialGroupMessage message = storeMessage("downloading");
  // Filed at once with the text alone.
  ASSERT_TRUE(groups_->PersistIncomingSocialGroupMailbox(base::Context::Background(), "合作群", message, kSteer));
  auto filed = store_->ClaimMailboxMessages(base::Context::Background(), "conv-office", "pa", {}, clock_.Now());
  ASSERT_TRUE(filed) << filed.error().Text();
  ASSERT_EQ(filed->Messages.size(), 1u);
  // One content part only: the image is not available yet, so it is not part of the entry.
  EXPECT_EQ(filed->Messages[0].Content.size(), 1u);
  EXPECT_EQ(filed->Messages[0].Content[0].Text, "看图");
  // Filing the same message again is no error and no second entry.
  EXPECT_TRUE(groups_->PersistIncomingSocialGroupMailbox(base::Context::Background(), "合作群", message, kSteer));

  groups_->QueueSocialGroupMessageForSecretary("u-1", "g-1", "gm-1", kSteer);
  groups_->QueueSocialGroupMessageForSecretary("u-1", "g-1", "gm-1", kSteer);
  // The count is stable here: the clock has not moved, so the first task cannot have got past its
  // first pause.
  EXPECT_EQ(groups_->DeliveriesInFlight(), 1u) << "a second queueing starts no second task";
  // Advancing before the task has begun its pause would not wake it, so each step first waits
  // until the task is waiting on the clock.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  clock_.Advance(300ms);
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  // The second wait has begun, so the task has already looked at the image again after 300 ms and
  // found it still downloading.
  EXPECT_TRUE(hints().empty());
  // Set before the 600 ms pause ends, so the next look, 900 ms after the start, finds the image.
  setImage("available");
  clock_.Advance(600ms);
  ASSERT_TRUE(testsupport::Eventually([&] { return !hints().empty(); }));
  EXPECT_EQ(hints(), std::vector<std::string>{kSteerHint});
  // The hint is recorded from inside the task, which may still be finishing when the hint becomes
  // visible.
  ASSERT_TRUE(testsupport::Eventually([&] { return groups_->DeliveriesInFlight() == 0; }));
  // Neither the repeated looks at the image nor the second queueing read the group again.
  EXPECT_EQ(stub_->Count(kGroupRoute), 1u);
}

TEST_F(SocialGroupsTest, AnImageThatNeverArrivesIsGivenUpAfterTwoMinutes) {
  storeMessage("downloading");
  groups_->QueueSocialGroupMessageForSecretary("u-1", "g-1", "gm-1", kSteer);
  // 300 ms doubling to 3 s: 0.3 + 0.6 + 1.2 + 2.4 = 4.5 s, then 3 s pauses until 120 s have passed.
  base::Duration waited{};
  base::Duration pause = 300ms;
  // After the first four pauses 4.5 s have passed; 39 pauses of 3 s follow. The last one starts at
  // 118.5 s and is expected at full length, so the loop ends at 121.5 s.
  while (waited < 120s) {
    ASSERT_TRUE(clock_.WaitForWaiters(1)) << "after " << waited.count();
    EXPECT_TRUE(hints().empty());
    // Stopping 1 ms short shows that the pause is not shorter than expected; the next wait for a
    // waiter shows that it is not longer.
    clock_.Advance(pause - 1ms);
    EXPECT_EQ(clock_.Waiters(), 1u) << "a pause ended early";
    clock_.Advance(1ms);
    waited += pause;
    // The explicit type is needed because the two arguments have different duration types. After
    // 2.4 s the doubled 4.8 s is cut to 3 s.
    pause = std::min<base::Duration>(pause * 2, 3s);
  }
  ASSERT_TRUE(testsupport::Eventually([&] { return !hints().empty(); }));
  // Giving up on the image does not drop the message: the hint is the same as for an image that
  // arrived.
  EXPECT_EQ(hints(), std::vector<std::string>{kSteerHint});
}

TEST_F(SocialGroupsTest, ShutdownEndsADeliveryThatWaits) {
  storeMessage("downloading");
  groups_->QueueSocialGroupMessageForSecretary("u-1", "g-1", "gm-1", kSteer);
  // Makes sure that Shutdown meets a task in its pause. The clock is not advanced in this test, so
  // only the cancellation can end that pause.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  groups_->Shutdown();
  // Checked without polling, because Shutdown returns only after the tasks have been joined.
  EXPECT_EQ(groups_->DeliveriesInFlight(), 0u);
  EXPECT_TRUE(hints().empty());
  // The message no longer counts as in flight, so it is the shutdown, not the duplicate check,
  // that refuses it.
  groups_->QueueSocialGroupMessageForSecretary("u-1", "g-1", "gm-1", kSteer);
  EXPECT_EQ(groups_->DeliveriesInFlight(), 0u) << "nothing starts after shutdown";
}

}  // namespace
}  // namespace velmar::social
