/*
 * Runs the attachment operations against the fixture's store and checks the outcome through the
 * returned records, the error values and raw SQL on the table. Upload and Incoming build valid
 * records, and each test changes just the fields its case depends on. Upsert puts them in the
 * table, after which they are bound, read, listed or given a new status. Steps within one test
 * share the same table, so later ones see what earlier ones wrote. The URL builder is tested
 * without a store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/domain/social_attachment.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/social_attachments.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::IDsOf;
using testing::Moment;

// An uploaded file waiting to be bound to the next message to friend-1.
domain::SocialAttachment Upload(std::string id, int64_t size, std::string target = "friend-1",
                                std::string_view kind = "friend") {
  domain::SocialAttachment a;
  a.ID = std::move(id);
  a.AccountUserID = "user-1";
  a.MessageKind = std::string(kind);
  a.TargetID = std::move(target);
  a.Kind = "file";
  // Built from a.ID because id has already been moved from.
  a.Name = a.ID + ".pdf";
  a.MediaType = "application/pdf";
  a.SizeBytes = size;
  a.SHA256 = "ab12";
  a.LocalPath = "/uploads/" + a.ID;
  a.Status = "available";
  a.ExpiresAt = Moment(86400);
  a.CreatedAt = Moment(1);
  a.UpdatedAt = Moment(1);
  return a;
}

// An image of an incoming message.
domain::SocialAttachment Incoming(std::string id, std::string_view status, base::Time expires,
                                  base::Time created = Moment(1), std::string account = "user-1") {
  // Keeps the rest of Upload's values, among them target friend-1, kind "friend" for the message
  // and Moment(1) as update time. The empty local path stands for a file not downloaded yet.
  domain::SocialAttachment a = Upload(std::move(id), 10);
  a.AccountUserID = std::move(account);
  a.MessageID = "fmsg-in";
  a.Kind = "image";
  a.LocalPath = "";
  a.Status = std::string(status);
  a.ExpiresAt = expires;
  a.CreatedAt = created;
  return a;
}

// Supplies the arguments the tests seldom vary. Binding is fixed to user-1, the account that
// Upload also uses.
class SocialAttachmentsTest : public testing::RecordStoreTest {
 protected:
  // A failed ASSERT returns only from this helper: the failure is recorded, but the calling test
  // goes on.
  void Upsert(std::vector<domain::SocialAttachment> attachments) {
    auto st = store_->UpsertSocialAttachments(ctx_, attachments);
    ASSERT_TRUE(st) << st.error().Text();
  }
  base::Result<std::vector<domain::SocialAttachment>> Bind(std::string message, std::vector<std::string> ids,
                                                           std::string target = "friend-1",
                                                           std::string kind = "friend") {
    return store_->BindSocialAttachments(ctx_, "user-1", kind, target, message, ids);
  }
  // Puts the message ID of every row into one text, so comparing it before and after a refused
  // call reveals a change to any record.
  std::string BoundMessages() {
    return Sql("SELECT group_concat(id || '=' || message_id) FROM social_attachments");
  }
};

TEST_F(SocialAttachmentsTest, BindingLimitsAndRefusals) {
  // One sixth of the limit, rounded up: five files take 87,381,335 bytes and leave 17,476,265, two
  // fewer than the sixth needs.
  for (int i = 1; i <= 6; ++i) Upsert({Upload("big-" + std::to_string(i), 17476267)});
  // Five times 20,971,520 is exactly 104,857,600, the largest total that binds.
  for (int i = 1; i <= 5; ++i) Upsert({Upload("fifth-" + std::to_string(i), 20971520)});
  Upsert({Upload("small", 1), Upload("small-2", 1), Upload("for-friend-2", 1, "friend-2"),
          Upload("for-group", 1, "friend-1", "group")});
  // Storing a record with its message ID already set stands in for an earlier binding.
  domain::SocialAttachment elsewhere = Upload("bound-elsewhere", 1);
  elsewhere.MessageID = "fmsg-old";
  Upsert({elsewhere});

  // The seven IDs of the first case are not in the table, so its error also shows that the count
  // is checked before any lookup. The case that binds comes last, after the refusals have been
  // compared with an unchanged table.
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::string want_error;  // empty: binds
  } cases[] = {
      {"seven IDs", {"a", "b", "c", "d", "e", "f", "g"}, "一次最多发送 6 个附件"},
      {"six files over 100 MiB together",
       {"big-1", "big-2", "big-3", "big-4", "big-5", "big-6"},
       "单条消息附件合计不能超过 100MB"},
      {"repeated ID", {"small", "small"}, "附件编号重复"},
      {"unknown ID", {"small", "nope"}, "附件不存在或已经失效"},
      {"uploaded for another friend", {"small", "for-friend-2"}, "不能使用这个附件"},
      {"uploaded for a group", {"for-group"}, "不能使用这个附件"},
      {"bound to another message", {"bound-elsewhere"}, "不能使用这个附件"},
      {"exactly 100 MiB", {"fifth-1", "fifth-2", "fifth-3", "fifth-4", "fifth-5"}, ""},
  };
  for (const auto& c : cases) {
    const std::string before = BoundMessages();
    auto bound = Bind("fmsg-new", c.ids);
    if (c.want_error.empty()) {
      ASSERT_TRUE(bound) << c.name << ": " << bound.error().Text();
      EXPECT_EQ(IDsOf(*bound), c.ids) << c.name;
    } else {
      ASSERT_FALSE(bound) << c.name;
      EXPECT_EQ(bound.error().Text(), c.want_error) << c.name;
      // In the cases that begin with "small", the first ID is valid and already updated when the
      // second is refused, so an unchanged table proves the rollback.
      EXPECT_EQ(BoundMessages(), before) << c.name << " bound something";
    }
  }
  // The five files of the last case and nothing from the refused ones.
  EXPECT_EQ(Sql("SELECT count(*) FROM social_attachments WHERE message_id = 'fmsg-new'"), "5\n");
}

TEST_F(SocialAttachmentsTest, TooManyIDsFailBeforeAnythingIsRead) {
  int statements = 0;
  store_->SetStatementTrace([&statements](std::string_view) { ++statements; });
  auto bound = Bind("fmsg-1", {"1", "2", "3", "4", "5", "6", "7"});
  // The trace holds a reference to the local counter, and the store outlives this test body, so it
  // is removed here.
  store_->SetStatementTrace({});
  ASSERT_FALSE(bound);
  EXPECT_TRUE(base::Is(bound.error(), ErrTooManySocialAttachments));
  // The size check returns before WithTransaction is reached, so no statement runs.
  EXPECT_EQ(statements, 0);

  auto none = Bind("fmsg-1", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(SocialAttachmentsTest, BindingReturnsTheRecordsInIDOrderAndMayBeRepeated) {
  Upsert({Upload("att-1", 3), Upload("att-2", 4)});
  // Asks in the reverse of both insertion and ID order, so a result in table order would fail.
  auto bound = Bind("fmsg-1", {"att-2", "att-1"});
  ASSERT_TRUE(bound) << bound.error().Text();
  ASSERT_EQ(IDsOf(*bound), (std::vector<std::string>{"att-2", "att-1"}));
  domain::SocialAttachment want = Upload("att-2", 4);
  want.MessageID = "fmsg-1";
  want.ContentURL = "/api/social/attachments/att-2/content";
  // The columns hold UTC, so the times come back at offset zero.
  want.ExpiresAt = want.ExpiresAt.UTC();
  want.CreatedAt = want.CreatedAt.UTC();
  want.UpdatedAt = want.UpdatedAt.UTC();
  EXPECT_EQ((*bound)[0], want);  // as read before the binding, with the new message ID

  // The same files again for the same message: fine (a retried send).
  auto again = Bind("fmsg-1", {"att-1"});
  ASSERT_TRUE(again) << again.error().Text();
  // att-1 now carries fmsg-1, which is neither empty nor fmsg-2.
  auto other = Bind("fmsg-2", {"att-1"});
  ASSERT_FALSE(other);
  EXPECT_TRUE(base::Is(other.error(), ErrSocialAttachmentNotUsable));
}

TEST_F(SocialAttachmentsTest, UpsertNeverTakesAnAvailableFileBackAndKeepsWhatTheUpdateLacks) {
  domain::SocialAttachment downloaded = Incoming("img-1", "available", Moment(86400));
  downloaded.LocalPath = "/cache/img-1.png";
  Upsert({downloaded});

  // A repeated incoming event: "downloading", no local path, no message ID, a new update time.
  domain::SocialAttachment repeat = Incoming("img-1", "downloading", Moment(90000), Moment(50));
  // Incoming fills in a message ID; clearing it makes the upsert fall back to the stored one.
  repeat.MessageID = "";
  repeat.UpdatedAt = Moment(60);
  Upsert({repeat});

  auto got = store_->GetSocialAttachment(ctx_, "user-1", "img-1");
  ASSERT_TRUE(got) << got.error().Text();
  // Status, local path and message ID are held by the CASE branches of the upsert, and Moment(50)
  // is ignored because created_at is not in its SET list. Update time and expiry do follow the
  // repeat.
  EXPECT_EQ(got->Status, "available");
  EXPECT_EQ(got->LocalPath, "/cache/img-1.png");
  EXPECT_EQ(got->MessageID, "fmsg-in");
  EXPECT_EQ(got->CreatedAt, Moment(1).UTC());  // as first stored
  EXPECT_EQ(got->UpdatedAt, Moment(60).UTC());
  EXPECT_EQ(got->ExpiresAt, Moment(90000).UTC());

  // A file that is not available takes the new status.
  Upsert({Incoming("img-2", "downloading", Moment(86400))});
  Upsert({Incoming("img-2", "failed", Moment(86400))});
  EXPECT_EQ(store_->GetSocialAttachment(ctx_, "user-1", "img-2")->Status, "failed");
}

TEST_F(SocialAttachmentsTest, PendingImagesAreTheUnexpiredOnesWithoutALocalCopy) {
  const base::Time now = Moment(1000);
  // Each record that must stay out misses one condition: img-expired, img-expires-now and
  // img-no-expiry the strict expiry comparison, img-available the status. The two that qualify are
  // inserted newest first, Moment(3) before Moment(2), so the expected order can only come from
  // the sorting.
  Upsert({
      Incoming("img-failed", "failed", now.Add(std::chrono::hours(1)), Moment(3)),
      Incoming("img-downloading", "downloading", now.Add(std::chrono::seconds(1)), Moment(2), "user-2"),
      Incoming("img-expired", "failed", now.Add(-std::chrono::seconds(1))),
      Incoming("img-expires-now", "remote", now),
      Incoming("img-available", "available", now.Add(std::chrono::hours(1))),
      Incoming("img-no-expiry", "failed", base::Time()),
  });
  // Passes the status and expiry conditions, so only its kind keeps it out of the list.
  domain::SocialAttachment file = Incoming("doc-remote", "remote", now.Add(std::chrono::hours(1)));
  file.Kind = "file";
  Upsert({file});

  auto pending = store_->ListPendingSocialAttachments(ctx_, now);
  ASSERT_TRUE(pending) << pending.error().Text();
  EXPECT_EQ(IDsOf(*pending), (std::vector<std::string>{"img-downloading", "img-failed"}));
  EXPECT_TRUE((*pending)[0].ContentURL.empty());
  // The call names no account, and a record of another account than user-1 is listed.
  EXPECT_EQ((*pending)[0].AccountUserID, "user-2");

  // A record stored with a zero expiry stays readable: the empty time text reads as the zero time.
  auto no_expiry = store_->GetSocialAttachment(ctx_, "user-1", "img-no-expiry");
  ASSERT_TRUE(no_expiry) << no_expiry.error().Text();
  EXPECT_TRUE(no_expiry->ExpiresAt.IsZero());
}

TEST_F(SocialAttachmentsTest, RecordsBelongToOneAccount) {
  // The same ID under two accounts: the second upsert has to add a row, not update the first. The
  // sizes 5 and 6 tell the rows apart.
  Upsert({Upload("att-1", 5)});
  domain::SocialAttachment theirs = Upload("att-1", 6);
  theirs.AccountUserID = "user-2";
  Upsert({theirs});
  EXPECT_EQ(Sql("SELECT account_user_id, size_bytes FROM social_attachments ORDER BY account_user_id"),
            "user-1|5\nuser-2|6\n");

  auto missing = store_->GetSocialAttachment(ctx_, "user-3", "att-1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "附件不存在");
  EXPECT_TRUE(base::Is(missing.error(), ErrSocialAttachmentNotFound));

  // Takes a record out of "available", which an upsert would not do, and must leave user-1's
  // record with the same ID alone.
  ASSERT_TRUE(store_->UpdateSocialAttachmentStatus(ctx_, "user-2", "att-1", "failed"));
  EXPECT_EQ(Sql("SELECT account_user_id, status FROM social_attachments ORDER BY account_user_id"),
            "user-1|available\nuser-2|failed\n");
  // A status update for a missing record is checked against ErrNotFound, whereas the read above is
  // checked against ErrSocialAttachmentNotFound.
  auto unknown = store_->UpdateSocialAttachmentStatus(ctx_, "user-3", "att-1", "failed");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(base::Is(unknown.error(), ErrNotFound));
}

TEST_F(SocialAttachmentsTest, AnUnreadableTimeFailsTheReadAndCountsAsMissingInABinding) {
  // Raw SQL is needed because the upsert formats its times and could not store 'yesterday'. The
  // values follow the table's column order. The two empty times read as zero, so expires_at alone
  // makes the row unreadable.
  Exec(
      "INSERT INTO social_attachments VALUES ('bad', 'user-1', '', 'friend', 'friend-1', 'file', 'x', 'a/b', "
      "1, "
      "'', '/x', 'available', 'yesterday', '', '')");
  EXPECT_FALSE(store_->GetSocialAttachment(ctx_, "user-1", "bad"));
  // Account, target and kind match and no message is set, so only the failed scan can cause the
  // refusal.
  auto bound = Bind("fmsg-1", {"bad"});
  ASSERT_FALSE(bound);
  EXPECT_TRUE(base::Is(bound.error(), ErrSocialAttachmentUnavailable));
}

TEST(SocialAttachmentContentURLTest, EscapesEverythingOutsideTheUnreservedCharacters) {
  // In "../../x" only the slashes are escaped: the ID is longer than two bytes, and without a
  // slash its dots cannot form a path step of their own.
  struct Case {
    std::string id, want;
  } cases[] = {
      {"att_1-a.b~c", "/api/social/attachments/att_1-a.b~c/content"},
      {"../../x", "/api/social/attachments/..%2F..%2Fx/content"},
      {"a b?c#d%", "/api/social/attachments/a%20b%3Fc%23d%25/content"},
      {"图", "/api/social/attachments/%E5%9B%BE/content"},
      {"..", "/api/social/attachments/%2E%2E/content"},
      {".", "/api/social/attachments/%2E/content"},
      {"...", "/api/social/attachments/.../content"},
  };
  for (const auto& c : cases) EXPECT_EQ(socialAttachmentContentURL(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace velmar::store
