#include "internal/tools/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/tools/builtins.h"

namespace velmar::tools {
namespace {

// A tool that only names itself; `tag` tells two tools of one name apart.
class NamedTool : public Tool {
 public:
  NamedTool(std::string name, std::string tag) : name_(std::move(name)), tag_(std::move(tag)) {}

  base::Result<domain::ToolResult> Execute(const base::Context&, const Execution&) const override {
    return domain::ToolResult{.Name = name_, .Content = tag_};
  }
  tools::Spec Spec() const override {
    return {.Name = name_, .Description = tag_, .PermissionMode = std::string(kPermissionNone)};
  }

 private:
  std::string name_;
  std::string tag_;
};

std::shared_ptr<const Tool> Named(std::string name, std::string tag = "first") {
  return std::make_shared<NamedTool>(std::move(name), std::move(tag));
}

std::vector<std::string> Names(const Registry& registry) {
  std::vector<std::string> names;
  for (const Spec& spec : registry.List()) names.push_back(spec.Name);
  return names;
}

// The description of the tool found under name, or "absent".
std::string TagOf(const Registry& registry, std::string_view name) {
  auto tool = registry.Get(name);
  return tool ? tool->Spec().Description : "absent";
}

TEST(StaticRegistryTest, EmptyListGivesNothing) {
  const StaticRegistry registry = NewStaticRegistry({});
  EXPECT_TRUE(registry.List().empty());
  EXPECT_EQ(registry.Get("read"), nullptr);
  EXPECT_EQ(registry.Get(""), nullptr);
}

TEST(StaticRegistryTest, SkipsNullEntries) {
  const StaticRegistry registry = NewStaticRegistry({nullptr, Named("read"), nullptr, Named("glob")});
  EXPECT_EQ(Names(registry), (std::vector<std::string>{"read", "glob"}));
  const StaticRegistry extended = registry.With({nullptr});
  EXPECT_EQ(Names(extended), Names(registry));
}

TEST(StaticRegistryTest, LaterToolOfOneNameReplacesTheFirstInItsPosition) {
  const StaticRegistry registry =
      NewStaticRegistry({Named("read", "first"), Named("glob"), Named("read", "second"), Named("grep")});
  EXPECT_EQ(Names(registry), (std::vector<std::string>{"read", "glob", "grep"}));
  EXPECT_EQ(TagOf(registry, "read"), "second");
  EXPECT_EQ(registry.List()[0].Description, "second");
}

TEST(StaticRegistryTest, WithReplacesABuiltInInPlaceAndLeavesTheReceiverAlone) {
  ToolList first_six;
  for (const BuiltinTool& row : BuiltinTable().first(6)) first_six.push_back(Named(std::string(row.Name)));
  const StaticRegistry base = NewStaticRegistry(first_six);
  ASSERT_EQ(Names(base).back(), "send_message");

  const StaticRegistry bound = base.With({Named("send_message", "bound")});
  const std::vector<std::string> names = Names(bound);
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[5], "send_message");
  EXPECT_EQ(names, Names(base));
  EXPECT_EQ(TagOf(bound, "send_message"), "bound");
  EXPECT_EQ(TagOf(base, "send_message"), "first");

  const StaticRegistry layered = bound.With({Named("mcp__x"), Named("list_teams", "bound")});
  EXPECT_EQ(Names(layered).size(), 7u);
  EXPECT_EQ(Names(layered).back(), "mcp__x");
  EXPECT_EQ(Names(layered)[1], "list_teams");
  EXPECT_EQ(TagOf(layered, "list_teams"), "bound");
  EXPECT_EQ(TagOf(bound, "list_teams"), "first");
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
  const std::shared_ptr<const StaticRegistry> taken_before = holder.load();

  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const auto current = holder.load();
        const std::vector<std::string> names = Names(*current);
        const bool old_value = names.size() == 2 && TagOf(*current, "read") == "first";
        const bool new_value = names.size() == 3 && TagOf(*current, "read") == "second";
        if (!old_value && !new_value) ++torn;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    const auto current = holder.load();
    const bool is_old = current->Get("grep") == nullptr;
    holder.store(std::make_shared<const StaticRegistry>(
        is_old ? current->With({Named("read", "second"), Named("grep")}) : *taken_before));
  }
  stop = true;
  readers.clear();

  EXPECT_EQ(torn, 0);
  EXPECT_EQ(Names(*taken_before), (std::vector<std::string>{"read", "glob"}));
  EXPECT_EQ(TagOf(*taken_before, "read"), "first");
}

}  // namespace
}  // namespace velmar::tools
