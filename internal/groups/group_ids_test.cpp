/*
 * Checks how group numbers are picked, kept and recognised. The fixture tests store conversations
 * and ask for the next number, so they cover the listing and the choice together. The plain tests
 * pass a ready-made set or text and need no store.
 */
#include "internal/groups/group_ids.h"

#include <gtest/gtest.h>

#include "internal/store/conversation_test_util.h"

namespace velmar::groups {
namespace {

using store::testing::MakeConversation;

class GroupIDsTest : public store::testing::StoreFixture {
 protected:
  void Store(const std::string& id, const std::string& group_id) {
    domain::Conversation c = MakeConversation(id);
    c.GroupID = group_id;
    auto st = store_->CreateConversation(ctx_, c);
    // ASSERT_TRUE returns from this helper alone, so the calling test runs on after a failed
    // store.
    ASSERT_TRUE(st) << st.error().Text();
  }

  std::string Next() {
    auto id = NextGroupID(ctx_, *store_);
    EXPECT_TRUE(id) << id.error().Text();
    // After a failure the empty text also fails the caller's comparison, and the failed result is
    // not dereferenced.
    return id ? *id : "";
  }
};

TEST_F(GroupIDsTest, SmallestFreeNumberAmongStoredConversations) {
  EXPECT_EQ(Next(), "G0001");
  Store("conv-a", "G0001");
  // Lower case and a trailing blank still occupy G0003; the blank number below occupies nothing,
  // which leaves G0002 as the first gap.
  Store("conv-c", "g0003 ");
  Store("conv-blank", "  ");
  EXPECT_EQ(Next(), "G0002");

  auto assigned = AssignConversationGroupID(ctx_, *store_, MakeConversation("conv-b"));
  ASSERT_TRUE(assigned) << assigned.error().Text();
  EXPECT_EQ(assigned->GroupID, "G0002");
  ASSERT_TRUE(store_->CreateConversation(ctx_, *assigned));
  // With 1, 2 and 3 now stored, the search passes the filled gap and reaches 4.
  EXPECT_EQ(Next(), "G0004");

  // Deleting a conversation frees its number.
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-a"));
  EXPECT_EQ(Next(), "G0001");
}

TEST_F(GroupIDsTest, AssignKeepsAGivenNumberAsItIs) {
  domain::Conversation c = MakeConversation("conv-a");
  c.GroupID = " g0012 ";
  auto assigned = AssignConversationGroupID(ctx_, *store_, c);
  ASSERT_TRUE(assigned);
  EXPECT_EQ(assigned->GroupID, " g0012 ");
}

TEST_F(GroupIDsTest, ListingFailureIsReturned) {
  // A closed store makes the listing fail, and the error's text must arrive without a prefix.
  ASSERT_TRUE(store_->Close());
  auto assigned = AssignConversationGroupID(ctx_, *store_, MakeConversation("conv-a"));
  ASSERT_FALSE(assigned);
  EXPECT_EQ(assigned.error().Text(), "sql: database is closed");
}

TEST(NextGroupIDFromUsedTest, ExhaustedRange) {
  domain::NumberSet used;
  for (int n = 1; n <= domain::kNumberLimit; ++n) used.insert(domain::FormatNumber("G", n));
  auto id = NextGroupIDFromUsed(used);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Text(), "群号已用尽");
}

TEST(IsGroupIDTest, Table) {
  const struct {
    const char* text;
    bool want;
  } cases[] = {
      {"G0012", true},  {" g0012 ", true}, {"G9999", true}, {"G0000", true}, {"G+123", true},
      {"G12", false},   {"G00012", false}, {"T0012", false}, {"Gabcd", false}, {"", false},
      {"G 123", false}, {"G+", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGroupID(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace velmar::groups
