/*
 * Checks the split by the sizes of its three parts. pattern() turns a string of role letters into
 * a message list, split() runs the function and checks that the parts cover the list, and the
 * table compares the sizes. A last test covers a cancelled context.
 */
#include "internal/runtime/context_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::runtime {
namespace {

// A list from a pattern: s system, u user, a assistant, t tool; IDs are the positions.
std::vector<domain::Message> pattern(std::string_view roles) {
  std::vector<domain::Message> messages;
  for (char r : roles) {
    domain::Message m;
    m.ID = std::to_string(messages.size());
    // A letter other than s, u or a becomes a tool message.
    m.Role = r == 's' ? "system" : r == 'u' ? "user" : r == 'a' ? "assistant" : "tool";
    messages.push_back(std::move(m));
  }
  return messages;
}

struct Sizes {
  size_t stable, older, recent;
  bool operator==(const Sizes&) const = default;
};

Sizes split(const std::vector<domain::Message>& messages, int keep) {
  auto window = splitMessagesBeforeRecentModelCalls(base::Context::Background(), messages, keep);
  EXPECT_TRUE(window);
  // EXPECT_TRUE does not end the function, so a failed result has to leave here before it is
  // dereferenced.
  if (!window) return {};
  EXPECT_EQ(window->Stable.size() + window->Older.size() + window->Recent.size(), messages.size());
  if (!window->Older.empty()) {
    // The sizes alone would not show a shifted view; the pointer proves that Older starts right
    // after Stable.
    EXPECT_EQ(window->Older.data(), messages.data() + window->Stable.size());
  }
  return {window->Stable.size(), window->Older.size(), window->Recent.size()};
}

TEST(SplitMessagesBeforeRecentModelCallsTest, KeepsTheLatestModelCalls) {
  // 12 model calls, each after a user message: the third assistant message is at 1 + 2*2 + 1 = 6.
  std::string twelve = "s";
  for (int i = 0; i < 12; ++i) twelve += "ua";
  struct Case {
    const char* name;
    std::string roles;
    int keep;
    Sizes want;
  };
  // In "suatatuaua" the calls stand at 2, 4, 7 and 9, so keep 2 cuts at 7: one stable message, six
  // older, three recent.
  const Case cases[] = {
      {"12 calls, keep 10: older ends before the third call", twelve, 10, {1, 5, 19}},
      {"10 calls, keep 10: no older part", "ssuauauauauauauauauaua", 10, {2, 0, 20}},
      {"keep below 1: everything is older", "suat", 0, {0, 4, 0}},
      {"tool results before the first kept call stay older", "suatatuaua", 2, {1, 6, 3}},
      {"only the leading system messages are stable", "suasua", 1, {1, 4, 1}},
      {"empty", "", 10, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(pattern(c.roles), c.keep), c.want) << c.name;
}

TEST(SplitMessagesBeforeRecentModelCallsTest, ACancelledContextFails) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  const auto messages = pattern("sua");
  // The context is read only for messages after the stable head and only when keep is at least 1,
  // so the list needs "ua" and keep is 1.
  EXPECT_FALSE(splitMessagesBeforeRecentModelCalls(ctx, messages, 1));
}

}  // namespace
}  // namespace velmar::runtime
