/*
 * Checks how a registry treats empty, null, repeated and padded entries, then replaces registries
 * behind an atomic pointer while four threads read them.
 */
#include "internal/toolapi/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::toolapi {
namespace {

using testing::Named;
using testing::Names;
using testing::TagOf;

TEST(StaticRegistryTest, EmptyListGivesNothing) {
  const StaticRegistry registry = NewStaticRegistry({});
  EXPECT_TRUE(registry.List().empty());
  EXPECT_EQ(registry.Get("read"), nullptr);
  EXPECT_EQ(registry.Get(""), nullptr);
}

TEST(StaticRegistryTest, SkipsNullEntries) {
  const StaticRegistry registry = NewStaticRegistry({nullptr, Named("read"), nullptr, Named("glob")});
  EXPECT_EQ(Names(registry), (std::vector<std::string>{"read", "glob"}));
  // Extending goes through the same loop as building, so a null adds nothing here either.
  const StaticRegistry extended = registry.With({nullptr});
  EXPECT_EQ(Names(extended), Names(registry));
}

TEST(StaticRegistryTest, LaterToolOfOneNameReplacesTheFirstInItsPosition) {
  // The second "read" takes over index 0 and adds no entry, so "grep" lands at index 2.
  const StaticRegistry registry =
      NewStaticRegistry({Named("read", "first"), Named("glob"), Named("read", "second"), Named("grep")});
  EXPECT_EQ(Names(registry), (std::vector<std::string>{"read", "glob", "grep"}));
  EXPECT_EQ(TagOf(registry, "read"), "second");
  EXPECT_EQ(registry.List()[0].Description, "second");
}

TEST(StaticRegistryTest, GetMatchesTheExactName) {
  const StaticRegistry registry = NewStaticRegistry({Named("read"), Named(" padded ")});
  EXPECT_EQ(TagOf(registry, "read"), "first");
  EXPECT_EQ(registry.Get(" read"), nullptr);
  EXPECT_EQ(registry.Get("Read"), nullptr);
  // Names are taken as the tool gives them, blanks included.
  EXPECT_EQ(registry.Get("padded"), nullptr);
  EXPECT_EQ(TagOf(registry, " padded "), "first");
}

// The way the header says to publish a new tool set: readers always see a whole registry, and one
// taken before a replacement keeps working after it.
TEST(StaticRegistryTest, PublishedThroughAnAtomicSharedPointerReadersSeeWholeValues) {
  std::atomic<std::shared_ptr<const StaticRegistry>> holder(
      std::make_shared<const StaticRegistry>(NewStaticRegistry({Named("read"), Named("glob")})));
  // Keeps the first registry alive after store replaces it, so it can be copied back in later
  // turns and checked at the end.
  const std::shared_ptr<const StaticRegistry> taken_before = holder.load();

  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    // The captured variables are declared before readers and so outlive the threads that use them.
    readers.emplace_back([&] {
      while (!stop) {
        const auto current = holder.load();
        const std::vector<std::string> names = Names(*current);
        // Count and tag must fit together: two tools with "second", or three with "first", would
        // be a mix of both sets.
        const bool old_value = names.size() == 2 && TagOf(*current, "read") == "first";
        const bool new_value = names.size() == 3 && TagOf(*current, "read") == "second";
        if (!old_value && !new_value) ++torn;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    const auto current = holder.load();
    const bool is_old = current->Get("grep") == nullptr;
    // Turns alternate: a registry without "grep" grows to three tools, and the next turn puts a
    // copy of the two-tool one back. With a single writer, nothing can be stored between its load
    // and its store.
    holder.store(std::make_shared<const StaticRegistry>(
        is_old ? current->With({Named("read", "second"), Named("grep")}) : *taken_before));
  }
  stop = true;
  // Destroying a jthread joins it, so torn is final when checked. stop has to be set first, or the
  // join would wait forever.
  readers.clear();

  EXPECT_EQ(torn, 0);
  EXPECT_EQ(Names(*taken_before), (std::vector<std::string>{"read", "glob"}));
  EXPECT_EQ(TagOf(*taken_before, "read"), "first");
}

}  // namespace
}  // namespace velmar::toolapi
