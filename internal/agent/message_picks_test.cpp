/*
 * Runs a table of pick lists over three messages and checks both the order that Apply gives and
 * whether the result still uses the input's own buffer.
 */
#include "internal/agent/message_picks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/agent/tool_history_test_util.h"

namespace velmar::agent {
namespace {

using testing::IDs;
using testing::User;

TEST(MessagePicks, KeepsInPlaceWithoutACopyAndRebuildsOtherwise) {
  struct Case {
    const char* name;
    std::vector<size_t> keep;       // kept indices; kMade adds "made"
    std::vector<std::string> want;  // a message moved from before its last use would have no ID
    bool same_storage;
  };
  // Outside the input's indices 0 to 2, so it can't clash with a message to keep.
  constexpr size_t kMade = 99;
  const std::vector<Case> cases = {
      {"every message in place", {0, 1, 2}, {"m0", "m1", "m2"}, true},
      {"one left out", {0, 2}, {"m0", "m2"}, false},
      {"reordered", {2, 0, 1}, {"m2", "m0", "m1"}, false},
      {"one kept twice is whole both times", {1, 0, 1, 2}, {"m1", "m0", "m1", "m2"}, false},
      {"one made", {0, 1, 2, kMade}, {"m0", "m1", "m2", "made"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<domain::Message> input = {User("m0"), User("m1"), User("m2")};
    // Taken before the input is moved away. Moving a vector hands its buffer on, so an equal
    // data() afterwards shows that no second list was built.
    const domain::Message* storage = input.data();
    MessagePicks picks;
    for (size_t index : c.keep) {
      if (index == kMade) {
        picks.Add(User("made"));
      } else {
        picks.Keep(index);
      }
    }
    std::vector<domain::Message> out = std::move(picks).Apply(std::move(input));
    EXPECT_EQ(IDs(out), c.want);
    EXPECT_EQ(out.data() == storage, c.same_storage);
  }
}

}  // namespace
}  // namespace velmar::agent
