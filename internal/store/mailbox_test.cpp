/*
 * Exercises the mailbox of the store against a real SQLite database: a message is sent to
 * recipients, a reader claims it, and the claim is then finalized to read or released to unread.
 * The tests act through the store and check the result with SQL over the receipts or by comparing
 * text dumps of the whole database. A receipt belongs to one message and one recipient, so two
 * recipients of the same message move through the states independently. Claim times are passed in,
 * which lets a test reach the lapse of a claim without waiting. The last two tests race two
 * threads over the same receipts.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/domain/mailbox.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::RunSqliteCli;

// Keeps the order of the batch, so a comparison with a list of IDs checks the order of delivery as
// well as the selection.
std::vector<std::string> MessageIDs(const domain::MailboxReadBatch& batch) {
  std::vector<std::string> ids;
  for (const auto& m : batch.Messages) ids.push_back(m.ID);
  return ids;
}

class MailboxTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    CreateConversation("conv-1");
    CreateConversation("conv-2");
  }

  // SourceMessageID and GroupID stay unset, so a stored message shows what the store fills in for
  // them. The ID is repeated in the text, which keeps the contents of two messages distinct.
  domain::MailboxMessage Mail(const std::string& id, base::Time created, const std::string& conv = "conv-1") {
    return {.ID = id,
            .ConversationID = conv,
            .Scope = std::string(domain::kMailboxScopeEmployee),
            .Sender = {.Kind = "agent", .AgentID = "pm", .Name = "产品经理"},
            .Content = {{.Type = std::string(domain::kContentText), .Text = "请看 " + id}},
            .CreatedAt = created};
  }
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the failure
  // recorded.
  void Send(const domain::MailboxMessage& message, std::vector<std::string> recipients) {
    auto st = store_->CreateMailboxMessage(ctx_, message, recipients);
    ASSERT_TRUE(st) << st.error().Text();
  }
  // An empty ids list asks for everything unread; a filled one names messages. A failure is
  // recorded and becomes an empty batch, so tests that expect a failure call the store directly.
  domain::MailboxReadBatch Read(const std::string& agent, std::vector<std::string> ids, base::Time now,
                                const std::string& conv = "conv-1") {
    auto batch = store_->ClaimMailboxMessages(ctx_, conv, agent, ids, now);
    EXPECT_TRUE(batch) << batch.error().Text();
    return batch.value_or(domain::MailboxReadBatch{});
  }
  // Every receipt: message|agent|state|claim|claimed_at|read_at, ordered.
  std::string Receipts() {
    return RunSqliteCli(db_path(),
                        "SELECT message_id, agent_id, state, claim_id, claimed_at, read_at "
                        "FROM mailbox_receipts ORDER BY message_id, agent_id");
  }
  // The dump covers every table, so equal text before and after a call shows that it left no
  // partial write anywhere.
  std::string Dump() { return RunSqliteCli(db_path(), ".dump"); }
};

TEST_F(MailboxTest, AMessageIsStoredOnceWithOneReceiptPerDistinctRecipient) {
  // Six entries give three receipts: names are trimmed, blank ones are dropped and the second
  // "dev" is merged with the first.
  Send(Mail("mail-1", At(1)), {"dev", " leader ", "", "dev", "\t", "designer"});
  EXPECT_EQ(Receipts(),
            "mail-1|designer|unread|||\n"
            "mail-1|dev|unread|||\n"
            "mail-1|leader|unread|||\n");
  // The source message ID falls back to the message's own ID. The created_at column has nine
  // fraction digits where the JSON has none; with a fixed width, text order in SQL is also time
  // order.
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT id, source_message_id, conversation_id, group_id, scope, created_at, "
                         "json_extract(value_json, '$.createdAt') FROM mailbox_messages"),
            "mail-1|mail-1|conv-1||employee|2025-03-01T00:00:01.000000000Z|2025-03-01T00:00:01Z\n");

  // Without an ID or a time the store gives both; a given source message ID is kept.
  domain::MailboxMessage bare = Mail("", base::Time());
  bare.SourceMessageID = "msg-7";
  bare.GroupID = "G0001";
  // Taken before the send, so a creation time given by the store cannot be earlier than it.
  const base::Time before = base::Time::Now();
  Send(bare, {"dev"});
  auto batch = Read("dev", {}, base::Time::Now().UTC());
  ASSERT_EQ(batch.Messages.size(), 2u);
  // Index 1 is the bare message: its time is the current one, while mail-1 is dated March 2025 and
  // comes first.
  const domain::MailboxMessage& got = batch.Messages[1];
  EXPECT_EQ(got.ID.rfind("mail-", 0), 0u);
  // The prefix "mail-" takes 5 characters and the generated part 24, 29 in all.
  EXPECT_EQ(got.ID.size(), 5u + 24u);
  EXPECT_EQ(got.SourceMessageID, "msg-7");
  EXPECT_EQ(got.GroupID, "G0001");
  EXPECT_EQ(got.CreatedAt.OffsetSeconds(), 0);
  EXPECT_FALSE(got.CreatedAt.Before(before));
}

TEST_F(MailboxTest, RefusedMessagesWriteNothing) {
  Send(Mail("mail-1", At(1)), {"dev"});
  // Dumped after mail-1 is stored, since the case of the taken ID needs it there.
  const std::string before = Dump();
  struct Case {
    std::string name;
    domain::MailboxMessage message;
    std::vector<std::string> recipients;
    base::Error want;
  };
  // The faulty messages other than the duplicate use the free ID mail-2, so the refusal can only
  // come from the one thing wrong with each case.
  domain::MailboxMessage empty_content = Mail("mail-2", At(2));
  empty_content.Content.clear();
  domain::MailboxMessage no_conversation = Mail("mail-2", At(2));
  no_conversation.ConversationID.clear();
  // Both the text and the recipient differ from the stored mail-1, so an overwrite or an added
  // receipt would show in the dump.
  domain::MailboxMessage taken = Mail("mail-1", At(2));
  taken.Content = {{.Type = "text", .Text = "替换?"}};
  // Incomplete input is reported as ErrNotFound, the same as a conversation that does not exist;
  // only the duplicate ID has an error of its own.
  const std::vector<Case> cases = {
      {"empty content", empty_content, {"dev"}, ErrNotFound},
      {"blank recipients", Mail("mail-2", At(2)), {" ", ""}, ErrNotFound},
      {"no recipients", Mail("mail-2", At(2)), {}, ErrNotFound},
      {"no conversation ID", no_conversation, {"dev"}, ErrNotFound},
      {"missing conversation", Mail("mail-2", At(2), "conv-missing"), {"dev"}, ErrNotFound},
      {"taken ID", taken, {"leader"}, ErrAlreadyExists},
  };
  for (const Case& c : cases) {
    auto st = store_->CreateMailboxMessage(ctx_, c.message, c.recipients);
    ASSERT_FALSE(st) << c.name;
    EXPECT_TRUE(base::Is(st.error(), c.want)) << c.name << ": " << st.error().Text();
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(MailboxTest, ReadingAllClaimsTheUnreadOldestFirstAndOnlyOnce) {
  // Sent in the order 3, 2b, 1, 2a, so insertion order cannot pass for the expected 1, 2a, 2b, 3.
  // The two middle messages share one instant, passed once as it is and once through UTC(), and
  // the tie falls to the ID.
  Send(Mail("mail-3", At(3)), {"dev"});
  Send(Mail("mail-2b", At(2)), {"dev", "leader"});
  Send(Mail("mail-1", At(1)), {"dev"});
  Send(Mail("mail-2a", At(2).UTC()), {"dev"});
  const base::Time now = At(10).UTC();
  const domain::MailboxReadBatch first = Read("dev", {}, now);
  EXPECT_EQ(first.ClaimID.rfind("mail-claim-", 0), 0u);
  EXPECT_EQ(MessageIDs(first), (std::vector<std::string>{"mail-1", "mail-2a", "mail-2b", "mail-3"}));
  // What comes back is the message as sent, with its time in UTC and its source message ID filled
  // in.
  domain::MailboxMessage want_first = Mail("mail-1", At(1).UTC());
  want_first.SourceMessageID = "mail-1";
  EXPECT_EQ(first.Messages[0], want_first);
  const std::string claim = first.ClaimID;
  EXPECT_EQ(Receipts(), "mail-1|dev|claimed|" + claim + "|2025-03-01T00:00:10.000000000Z|\n" +
                            "mail-2a|dev|claimed|" + claim + "|2025-03-01T00:00:10.000000000Z|\n" +
                            "mail-2b|dev|claimed|" + claim + "|2025-03-01T00:00:10.000000000Z|\n" +
                            "mail-2b|leader|unread|||\n" + "mail-3|dev|claimed|" + claim +
                            "|2025-03-01T00:00:10.000000000Z|\n");
  // Everything addressed to dev is now held by the first claim, so the same reader gets no
  // messages and no claim ID, even though nothing has been finalized.
  EXPECT_EQ(Read("dev", {}, now), domain::MailboxReadBatch{});
}

TEST_F(MailboxTest, NamedMessagesAreReturnedWhateverTheirStateButClaimedOnlyWhenUnread) {
  // Sets up one message for each situation: read, held by a claim, unread, addressed to someone
  // else, and in another conversation.
  Send(Mail("mail-read", At(1)), {"dev"});
  Send(Mail("mail-held", At(2)), {"dev"});
  Send(Mail("mail-new", At(3)), {"dev"});
  Send(Mail("mail-leader", At(4)), {"leader"});
  Send(Mail("mail-conv2", At(5), "conv-2"), {"dev"});
  const domain::MailboxReadBatch read = Read("dev", {"mail-read"}, At(10));
  ASSERT_TRUE(store_->FinalizeMailboxReadClaim(ctx_, read.ClaimID, At(11)));
  // Held from second 12 and met again at second 14, well within the lapse, so the later read must
  // leave this claim alone.
  const domain::MailboxReadBatch held = Read("dev", {"mail-held"}, At(12));

  // A read message alone: returned, nothing claimed.
  const domain::MailboxReadBatch again = Read("dev", {"mail-read"}, At(13));
  EXPECT_EQ(MessageIDs(again), (std::vector<std::string>{"mail-read"}));
  EXPECT_EQ(again.ClaimID, "");

  // Seven names give three messages. The repeated mail-new comes back once; the leader's message,
  // the one in conv-2 and the unknown one are left out without an error. The result follows the
  // order of the names, not the creation times, which would put mail-read first.
  const domain::MailboxReadBatch mixed = Read(
      "dev", {"mail-new", "mail-leader", "mail-read", "mail-conv2", "mail-new", "mail-held", "mail-missing"},
      At(14));
  EXPECT_EQ(MessageIDs(mixed), (std::vector<std::string>{"mail-new", "mail-read", "mail-held"}));
  ASSERT_FALSE(mixed.ClaimID.empty());
  // Only the unread one was claimed; the held one keeps its claim, the read one stays read.
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM mailbox_receipts WHERE claim_id = ?", {mixed.ClaimID}), 1);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM mailbox_receipts WHERE message_id = 'mail-new' AND claim_id = ?",
                     {mixed.ClaimID}),
            1);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM mailbox_receipts WHERE message_id = 'mail-held' AND claim_id = ?",
                     {held.ClaimID}),
            1);
  // The read time is still second 11, although the message was returned again at seconds 13 and
  // 14.
  EXPECT_EQ(
      RunSqliteCli(db_path(), "SELECT state, read_at FROM mailbox_receipts WHERE message_id = 'mail-read'"),
      "read|2025-03-01T00:00:11.000000000Z\n");
}

TEST_F(MailboxTest, AnUnsettledClaimReturnsToUnreadAfterFiveMinutes) {
  Send(Mail("mail-1", At(1)), {"dev", "leader"});
  const base::Time claimed_at = At(10).UTC();
  const domain::MailboxReadBatch stale = Read("dev", {}, claimed_at);
  // Claimed at the same instant as dev's, so this claim is just as old when dev reads again, and
  // only the reader's name tells the two apart.
  const domain::MailboxReadBatch leader = Read("leader", {}, claimed_at);
  ASSERT_EQ(stale.Messages.size(), 1u);

  const base::Time lapse = claimed_at.Add(domain::kMailboxClaimLapse);
  // The limit is exact: one nanosecond before the lapse the message is still held, and at the
  // lapse itself the next read takes it.
  EXPECT_EQ(Read("dev", {}, lapse.Add(-std::chrono::nanoseconds(1))), domain::MailboxReadBatch{});
  const domain::MailboxReadBatch fresh = Read("dev", {}, lapse);
  EXPECT_EQ(MessageIDs(fresh), (std::vector<std::string>{"mail-1"}));
  EXPECT_NE(fresh.ClaimID, stale.ClaimID);
  // Only this reader's claims lapse on its read: the leader's stays.
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM mailbox_receipts WHERE agent_id = 'leader' AND claim_id = ?",
                     {leader.ClaimID}),
            1);

  // The expired claim settles nothing any more.
  const std::string before = Receipts();
  // Settling goes by claim ID, and the receipt now carries the fresh one. A reader that comes too
  // late gets success with no effect, and cannot settle what the second claim holds.
  ASSERT_TRUE(store_->FinalizeMailboxReadClaim(ctx_, stale.ClaimID, lapse));
  ASSERT_TRUE(store_->ReleaseMailboxReadClaim(ctx_, stale.ClaimID));
  EXPECT_EQ(Receipts(), before);
}

TEST_F(MailboxTest, SettlingAClaimChangesExactlyTheReceiptsItTook) {
  Send(Mail("mail-1", At(1)), {"dev", "leader"});
  Send(Mail("mail-2", At(2)), {"dev"});
  // mail-1 is now held under two claims at once, one for each recipient.
  const domain::MailboxReadBatch dev = Read("dev", {}, At(10).UTC());
  const domain::MailboxReadBatch leader = Read("leader", {}, At(10).UTC());
  Send(Mail("mail-3", At(3)), {"dev"});  // arrives after the claim: not part of it

  // Finalizing sets the read time and clears the claim ID and claim time of dev's two receipts;
  // the leader's receipt for the same mail-1 stays claimed.
  ASSERT_TRUE(store_->FinalizeMailboxReadClaim(ctx_, dev.ClaimID, At(20)));
  EXPECT_EQ(Receipts(),
            "mail-1|dev|read|||2025-03-01T00:00:20.000000000Z\n"
            "mail-1|leader|claimed|" +
                leader.ClaimID +
                "|2025-03-01T00:00:10.000000000Z|\n"
                "mail-2|dev|read|||2025-03-01T00:00:20.000000000Z\n"
                "mail-3|dev|unread|||\n");
  ASSERT_TRUE(store_->ReleaseMailboxReadClaim(ctx_, leader.ClaimID));
  EXPECT_EQ(Receipts(),
            "mail-1|dev|read|||2025-03-01T00:00:20.000000000Z\n"
            "mail-1|leader|unread|||\n"
            "mail-2|dev|read|||2025-03-01T00:00:20.000000000Z\n"
            "mail-3|dev|unread|||\n");
  // The released receipt is read again under a new claim; read receipts never change again.
  const domain::MailboxReadBatch again = Read("leader", {}, At(30));
  EXPECT_EQ(MessageIDs(again), (std::vector<std::string>{"mail-1"}));
  EXPECT_NE(again.ClaimID, leader.ClaimID);
  // Finalizing removed this claim ID from the receipts, so the release finds none to return to
  // unread and both stay read.
  ASSERT_TRUE(store_->ReleaseMailboxReadClaim(ctx_, dev.ClaimID));
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM mailbox_receipts WHERE agent_id = 'dev' AND state = 'read'"), 2);

  const std::string before = Dump();
  // A claim ID that no receipt carries is accepted by both calls and changes nothing.
  for (std::string_view id : {"", "mail-claim-unknown"}) {
    ASSERT_TRUE(store_->FinalizeMailboxReadClaim(ctx_, id, At(40)));
    ASSERT_TRUE(store_->ReleaseMailboxReadClaim(ctx_, id));
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(MailboxTest, AnUndecodableMessageFailsTheReadAndUndoesTheExpiry) {
  Send(Mail("mail-1", At(1)), {"dev"});
  const domain::MailboxReadBatch stale = Read("dev", {}, At(10));
  Send(Mail("mail-2", At(2)), {"dev"});
  // Only the JSON is broken. The receipt is still unread, so the next read selects the message and
  // fails when it decodes it.
  Exec("UPDATE mailbox_messages SET value_json = 'garbage' WHERE id = 'mail-2'");
  const std::string before = Dump();
  // An hour is past the lapse, so this read would also return mail-1 to unread. That expiry and
  // the failed read stand or fall together: the dump is unchanged and the old claim still holds
  // its receipt.
  EXPECT_FALSE(store_->ClaimMailboxMessages(ctx_, "conv-1", "dev", {}, At(10).Add(std::chrono::hours(1))));
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM mailbox_receipts WHERE claim_id = ?", {stale.ClaimID}), 1);
}

TEST_F(MailboxTest, MissingConversationAndCancelledContext) {
  auto missing = store_->ClaimMailboxMessages(ctx_, "conv-missing", "dev", {}, At(1));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));

  // Leaves an unread receipt in place, so a claim that ignored the cancelled context would change
  // the dump.
  Send(Mail("mail-1", At(1)), {"dev"});
  const std::string before = Dump();
  const base::Context ended = testing::CancelledContext();
  const std::vector<std::string> dev = {"dev"};
  EXPECT_EQ(store_->CreateMailboxMessage(ended, Mail("mail-2", At(2)), dev).error().Text(),
            "context canceled");
  EXPECT_EQ(store_->ClaimMailboxMessages(ended, "conv-1", "dev", {}, At(3)).error().Text(),
            "context canceled");
  // An unknown claim ID succeeds under a live context, so the error here can only come from the
  // cancelled one.
  EXPECT_EQ(store_->FinalizeMailboxReadClaim(ended, "c", At(3)).error().Text(), "context canceled");
  EXPECT_EQ(store_->ReleaseMailboxReadClaim(ended, "c").error().Text(), "context canceled");
  EXPECT_EQ(Dump(), before);
}

// ---- Two threads against the same receipts ----

TEST_F(MailboxTest, TwoReadersAtOnceNeverClaimTheSameMessage) {
  for (int i = 0; i < 60; ++i) Send(Mail("mail-" + std::to_string(i), At(i)), {"dev"});
  for (int round = 0; round < 10; ++round) {
    // Holds both threads until the other has arrived, so that their claims overlap as closely as
    // possible.
    std::latch start(2);
    domain::MailboxReadBatch got[2];
    auto read = [&](int i) {
      start.arrive_and_wait();
      // Each thread writes its own slot and both are joined before the slots are read, so got
      // needs no lock.
      got[i] = store_->ClaimMailboxMessages(ctx_, "conv-1", "dev", {}, At(100))
                   .value_or(domain::MailboxReadBatch{});
    };
    std::thread t0(read, 0), t1(read, 1);
    t0.join();
    t1.join();
    std::vector<std::string> all = MessageIDs(got[0]);
    for (const auto& id : MessageIDs(got[1])) all.push_back(id);
    std::set<std::string> distinct(all.begin(), all.end());
    // Equal sizes mean that no ID is in both batches. With the total of 60 below, any split
    // passes, such as 60 and 0 or 35 and 25, but neither a shared nor a lost message does.
    EXPECT_EQ(distinct.size(), all.size()) << "round " << round;
    EXPECT_EQ(all.size(), 60u) << "round " << round;
    // Puts the 60 receipts back to unread for the next round, which reads at the same time and so
    // could not count on a lapse. When one reader took everything, the other's empty batch is
    // released too, without effect.
    for (const auto& b : got) ASSERT_TRUE(store_->ReleaseMailboxReadClaim(ctx_, b.ClaimID));
  }
}

TEST_F(MailboxTest, FinalizeAndReleaseOfOneClaimNeverMix) {
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 10; ++i)
      Send(Mail("mail-" + std::to_string(round) + "-" + std::to_string(i), At(i)), {"dev"});
    const domain::MailboxReadBatch claim = Read("dev", {}, At(100));
    ASSERT_EQ(claim.Messages.size(), 10u);
    std::latch start(2);
    std::thread finalize([&] {
      start.arrive_and_wait();
      // Both calls must succeed in either order: the one that comes second finds no receipt left
      // under the claim and changes nothing.
      EXPECT_TRUE(store_->FinalizeMailboxReadClaim(ctx_, claim.ClaimID, At(101)));
    });
    std::thread release([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(store_->ReleaseMailboxReadClaim(ctx_, claim.ClaimID));
    });
    finalize.join();
    release.join();
    const int64_t read = QueryInt("SELECT COUNT(*) FROM mailbox_receipts WHERE state = 'read'");
    const int64_t unread = QueryInt("SELECT COUNT(*) FROM mailbox_receipts WHERE state = 'unread'");
    // The ten receipts must end up together, as 10 and 0 or 0 and 10; a split such as 4 and 6
    // would mean that the two calls interleaved.
    EXPECT_TRUE((read == 10 && unread == 0) || (read == 0 && unread == 10)) << read << " read, " << unread;
    // The counts above cover the whole table, and after a round won by the release the next read
    // would claim 20 messages instead of 10, so each round starts empty.
    Exec("DELETE FROM mailbox_receipts");
    Exec("DELETE FROM mailbox_messages");
  }
}

}  // namespace
}  // namespace velmar::store
