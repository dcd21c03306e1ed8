/*
 * Checks the replay rule on items built in memory, without a store. One table runs through the
 * combinations of entry kind and content, and the later tests check the fields of a replayed
 * message and the cut at the cursor.
 */
#include "internal/store/conversation_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::store {
namespace {

// The kind and the two contents are chosen independently, so a test can build entries that do not
// fit together, such as an "event" entry that holds only a message.
domain::ConversationItem Item(int64_t sequence, std::string_view kind, bool with_message, bool with_event) {
  domain::ConversationItem item;
  item.ID = "item-" + std::to_string(sequence);
  item.Sequence = sequence;
  item.ConversationID = "conv-1";
  item.TurnID = "turn-1";
  item.RunID = "run-1";
  item.Kind = std::string(kind);
  item.CreatedAt = base::Time::FromUnix(1740787200 + sequence, 0);
  if (with_message) item.Message = domain::Message{.ID = "msg-" + std::to_string(sequence), .Role = "user"};
  if (with_event) {
    // 99 differs from the item sequences used in these tests, so an event that kept its own number
    // instead of the entry's would be noticed.
    item.Event = domain::Event{.Sequence = 99,
                               .ID = "evt-" + std::to_string(sequence),
                               .Type = "tool.started",
                               .RunID = "run-1",
                               .ConversationID = "conv-1"};
  }
  return item;
}

// The last case carries both a message and an event under an unknown kind: the kind decides, not
// the content that happens to be there.
TEST(ConversationEventsAfterTest, EachItemYieldsAtMostOneEvent) {
  struct Case {
    std::string name;
    domain::ConversationItem item;
    std::string id;  // empty: no event
    std::string type;
  } cases[] = {
      {"event entry keeps its event", Item(1, "event", false, true), "evt-1", "tool.started"},
      {"message entry", Item(2, "message", true, false), "replay-item-2", "message.added"},
      {"notice entry with its message", Item(3, "notice", true, false), "replay-item-3", "message.added"},
      {"event entry without an event", Item(4, "event", true, false), "", ""},
      {"message entry without a message", Item(5, "message", false, true), "", ""},
      {"notice entry without a message", Item(6, "notice", false, false), "", ""},
      {"unknown kind", Item(7, "reaction", true, true), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A span over the single item. The cursor 0 lies below the sequences 1 to 7, so an empty
    // result comes from the kind or the content and not from the cursor.
    const auto events = conversationEventsAfter(std::span(&c.item, 1), 0);
    if (c.id.empty()) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below index the first event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ID, c.id);
    EXPECT_EQ(events[0].Type, c.type);
    EXPECT_EQ(events[0].Sequence, c.item.Sequence);
  }
}

TEST(ConversationEventsAfterTest, ReplayedMessageCarriesTheItemsFields) {
  const domain::ConversationItem item = Item(8, "message", true, false);
  // Cursor 7 is the highest one that still lets sequence 8 through.
  const auto events = conversationEventsAfter(std::span(&item, 1), 7);
  ASSERT_EQ(events.size(), 1u);
  const domain::Event& e = events[0];
  EXPECT_EQ(e.RunID, "run-1");
  EXPECT_EQ(e.ConversationID, "conv-1");
  EXPECT_EQ(e.CreatedAt, item.CreatedAt);
  EXPECT_EQ(e.Payload, (base::AnyJson{{"message", base::ToAnyJson(base::ToJson(*item.Message))}}));
}

// The gaps between 3, 5 and 9 are normal: conversations share one counter, so the numbers of a
// single conversation need not be consecutive.
TEST(ConversationEventsAfterTest, OnlyItemsAboveTheCursorInItemOrder) {
  const std::vector<domain::ConversationItem> items = {
      Item(3, "event", false, true), Item(5, "message", true, false), Item(9, "event", false, true)};
  // Returns the IDs in replay order, so each comparison checks selection and order together.
  auto ids = [&](int64_t after) {
    std::vector<std::string> out;
    for (const auto& e : conversationEventsAfter(items, after)) out.push_back(e.ID);
    return out;
  };
  EXPECT_EQ(ids(0), (std::vector<std::string>{"evt-3", "replay-item-5", "evt-9"}));
  EXPECT_EQ(ids(3), (std::vector<std::string>{"replay-item-5", "evt-9"}));
  EXPECT_EQ(ids(5), (std::vector<std::string>{"evt-9"}));
  // A cursor equal to the last sequence leaves nothing to replay.
  EXPECT_TRUE(ids(9).empty());
}

}  // namespace
}  // namespace velmar::store
