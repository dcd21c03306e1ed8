/*
 * Runs StoreAgentInbox against a store opened on a database file in a temporary directory, so the
 * tests cover the adapter and the store's claim rules together. The fixture creates one
 * conversation, which the entries need, and the tests then queue, claim, release and acknowledge
 * for its agent "dev". A separate test without the fixture covers an inbox that has no store.
 */
#include "internal/runtime/agent_inbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/domain/agent_inbox.h"
#include "internal/runtime/errors.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"

namespace velmar::runtime {
namespace {

using store::testing::At;
using store::testing::MakeConversation;

class StoreAgentInboxTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests can use store_ and
  // inbox_ without null checks.
  void SetUp() override {
    std::shared_ptr<store::Store> opened = store::testing::OpenStore(db_path_);
    ASSERT_NE(opened, nullptr);
    store_ = opened;
    ASSERT_TRUE(store_->CreateConversation(ctx_, MakeConversation("conv-1")));
    inbox_ = std::make_unique<StoreAgentInbox>(store_);
  }

  // AvailableAt stays at its default. The first test shows that such an entry can be claimed at
  // once.
  static domain::AgentInboxMessage Entry(std::string id, base::Time created) {
    return {.ID = std::move(id),
            .ConversationID = "conv-1",
            .AgentID = "dev",
            .Role = "user",
            .Content = "看一下",
            .Source = std::string(domain::kInboxSourceHumanSteer),
            .Mode = std::string(domain::kInboxModeSteer),
            .CreatedAt = created};
  }
  // A failed call is recorded as a test failure and then counts as "not pending", so the helper
  // can be used inside EXPECT_TRUE and EXPECT_FALSE without reading a value that is not there.
  bool Pending() {
    auto has = inbox_->HasPending(ctx_, "conv-1", "dev", domain::kInboxModeSteer);
    EXPECT_TRUE(has) << has.error().Text();
    return has.value_or(false);
  }

  // The order of the members matters: db_path_ is initialised from dir_, and destruction runs in
  // reverse, so the inbox and the store let go of the database before the directory object is
  // destroyed.
  store::testing::TempDir dir_;
  std::string db_path_ = dir_.File("state.db");
  base::Context ctx_;
  std::shared_ptr<store::Store> store_;
  std::unique_ptr<StoreAgentInbox> inbox_;
};

TEST_F(StoreAgentInboxTest, ClaimReleaseAndAckMoveEntriesThroughTheStore) {
  // The later entry is queued first, so the order checked below, inbox-a before inbox-b, must come
  // from the creation times and not from the order of insertion.
  ASSERT_TRUE(inbox_->AddInboxMessage(ctx_, Entry("inbox-b", At(2))));
  ASSERT_TRUE(inbox_->AddInboxMessage(ctx_, Entry("inbox-a", At(1))));
  EXPECT_TRUE(Pending());

  auto first = inbox_->Claim(ctx_, "conv-1", "dev", domain::kInboxModeSteer);
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_EQ(first->Entries.size(), 2u);
  EXPECT_EQ(first->Entries[0].ID, "inbox-a");
  EXPECT_EQ(first->Entries[1].ID, "inbox-b");
  EXPECT_FALSE(Pending()) << "claimed entries are not pending";

  ASSERT_TRUE(inbox_->Release(ctx_, first->ClaimID));
  EXPECT_TRUE(Pending()) << "released entries are pending again";

  auto second = inbox_->Claim(ctx_, "conv-1", "dev", domain::kInboxModeSteer);
  ASSERT_TRUE(second);
  // A new claim gets a new ID even for the same entries, so an ID from a released claim cannot
  // stand for the later one.
  EXPECT_NE(second->ClaimID, first->ClaimID);
  ASSERT_TRUE(inbox_->Ack(ctx_, second->ClaimID));
  EXPECT_FALSE(Pending());
  // Counts rows in the file itself, which shows that acknowledged entries are deleted and not
  // merely hidden from HasPending.
  EXPECT_EQ(store::testing::RunSqliteCli(db_path_, "SELECT count(*) FROM agent_inbox_messages;"), "0\n");

  // Nothing to claim is a success with an empty ClaimID and no entries. Callers have to look at
  // the batch, not at the error, to see it.
  auto empty = inbox_->Claim(ctx_, "conv-1", "dev", domain::kInboxModeSteer);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->ClaimID.empty());
  EXPECT_TRUE(empty->Entries.empty());
}

TEST_F(StoreAgentInboxTest, StoreErrorsComeBackByIdentity) {
  ASSERT_TRUE(inbox_->AddInboxMessage(ctx_, Entry("inbox-1", At(1))));
  auto again = inbox_->AddInboxMessage(ctx_, Entry("inbox-1", At(1)));
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), store::ErrAlreadyExists)) << again.error().Text();

  // With the conversation gone, both reads must report ErrNotFound; a plain "nothing pending"
  // would hide the deletion.
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-1"));
  auto has = inbox_->HasPending(ctx_, "conv-1", "dev", domain::kInboxModeSteer);
  ASSERT_FALSE(has);
  EXPECT_TRUE(base::Is(has.error(), store::ErrNotFound));
  auto claim = inbox_->Claim(ctx_, "conv-1", "dev", domain::kInboxModeSteer);
  ASSERT_FALSE(claim);
  EXPECT_TRUE(base::Is(claim.error(), store::ErrNotFound));
}

TEST_F(StoreAgentInboxTest, AddQueuesAStoredMessageAsSteering) {
  // The image block and the empty text sit between the two real texts, so the expected content
  // proves that both are skipped without leaving an extra line feed.
  domain::Message message{.ID = "msg-1",
                          .ConversationID = "conv-1",
                          .AgentID = "dev",
                          .Role = "user",
                          .Content = {{.Type = "text", .Text = "第一行"},
                                      {.Type = "image_url", .ImageURL = "data:image/png;base64,AA"},
                                      {.Type = "text", .Text = ""},
                                      {.Type = "text", .Text = "第二行"}},
                          .CreatedAt = At(5)};
  ASSERT_TRUE(inbox_->Add(ctx_, message));

  auto batch = inbox_->Claim(ctx_, "conv-1", "dev", domain::kInboxModeSteer);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->Entries.size(), 1u);
  const domain::AgentInboxMessage& entry = batch->Entries[0];
  EXPECT_EQ(entry.ID, "msg-1");
  EXPECT_EQ(entry.Role, "user");
  EXPECT_EQ(entry.Content, "第一行\n第二行");
  EXPECT_TRUE(entry.ContentBlocks.empty());
  EXPECT_EQ(entry.Source, "employee_message");
  EXPECT_EQ(entry.Mode, "steer");
  EXPECT_TRUE(entry.CreatedAt.Equal(At(5)));
  EXPECT_TRUE(entry.AvailableAt.Equal(At(5)));
}

TEST(StoreAgentInboxWithoutStoreTest, EveryOperationFails) {
  StoreAgentInbox inbox(nullptr);
  const base::Context ctx;
  // Generic because the operations return different types, base::Status and several base::Result.
  // The ASSERT leaves only the lambda, before error() is called on a success, and the remaining
  // operations are still checked.
  auto expect_missing = [](const auto& result) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(base::Is(result.error(), ErrMissingRuntimeDependency)) << result.error().Text();
  };
  expect_missing(inbox.Ack(ctx, "c"));
  expect_missing(inbox.AddInboxMessage(ctx, {}));
  expect_missing(inbox.Claim(ctx, "conv", "dev", "steer"));
  expect_missing(inbox.HasPending(ctx, "conv", "dev", "steer"));
  expect_missing(inbox.Release(ctx, "c"));
  expect_missing(inbox.Add(ctx, {}));
}

}  // namespace
}  // namespace velmar::runtime
