/*
 * Exercises the lookup of positions by ID against a real SQLite store in a temporary directory.
 * Tests save their own positions through the settings, then query a Manager built on the same
 * store, which also offers the built-in positions.
 */
#include "internal/agentmanager/manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/store/errors.h"
#include "internal/store/store_test_util.h"

namespace velmar::agentmanager {
namespace {

using store::testing::OpenStore;
using store::testing::TempDir;

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = OpenStore(dir_.File("state.db"));
    ASSERT_NE(store_, nullptr);
  }

  // Puts the user's own positions first in the settings (the built-in ones follow).
  void SavePositions(std::vector<domain::AgentConfig> positions) {
    // Reads the current settings first so that only the positions change when they are saved back.
    auto settings = store_->GetSettings(ctx_);
    ASSERT_TRUE(settings);
    settings->Agents.Items = std::move(positions);
    ASSERT_TRUE(store_->SaveSettings(ctx_, *settings));
  }

  base::Context ctx_;
  // Must come before store_, so that the database closes before its directory is removed.
  TempDir dir_;
  std::unique_ptr<store::SQLiteStore> store_;
};

TEST_F(ManagerTest, ResolvesTheEnabledPositionOfTheTrimmedIDOrTheFallbackForABlankOne) {
  // The disabled "x" stands ahead of its enabled twin, so a search that stopped at the first equal
  // ID would fail. "X " keeps its trailing space: the ID asked for is trimmed, a stored one is
  // compared as it stands.
  SavePositions({{.ID = "x", .Name = "停用", .Enabled = false},
                 {.ID = "x", .Name = "启用", .Enabled = true},
                 {.ID = "only-off", .Enabled = false},
                 {.ID = "X ", .Name = "大写", .Enabled = true}});
  Manager manager(store_.get());
  struct Case {
    std::string agent_id;
    std::string fallback;
    std::string want_name;  // empty: not found
  };
  const std::vector<Case> cases = {
      {"  ", " 001 ", "负责人"},      // blank ID: the trimmed fallback
      {"", "002", "设计师"},
      {" x ", "001", "启用"},         // trimmed, the disabled twin passed over
      {"nope", "001", ""},            // an unknown ID never falls back
      {"only-off", "001", ""},        // disabled only
      {"X", "001", ""},               // exact match: "X " is another ID
      {"  ", "  ", ""},
  };
  for (const Case& c : cases) {
    auto got = manager.Resolve(ctx_, c.agent_id, c.fallback);
    if (c.want_name.empty()) {
      ASSERT_FALSE(got) << "'" << c.agent_id << "'";
      EXPECT_TRUE(base::Is(got.error(), store::ErrNotFound)) << got.error().Text();
      EXPECT_EQ(got.error().Text(), "not found");
    } else {
      ASSERT_TRUE(got) << "'" << c.agent_id << "': " << got.error().Text();
      EXPECT_EQ(got->Name, c.want_name) << "'" << c.agent_id << "'";
    }
  }
  auto found = manager.FindEnabled(ctx_, " 004 ");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ID, "004");
  // FindEnabled has no fallback, so an empty ID simply matches nothing.
  EXPECT_FALSE(manager.FindEnabled(ctx_, ""));
}

TEST_F(ManagerTest, FailsWithoutAStoreOrWithAnEndedContext) {
  auto missing = Manager(nullptr).FindEnabled(ctx_, "001");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "missing store");

  // Cancels a derived context before the call; the store's read error must come through as a
  // cancellation, not turn into "not found".
  auto [ctx, cancel] = base::WithCancel(ctx_);
  cancel();
  auto ended = Manager(store_.get()).Resolve(ctx, "001", "");
  ASSERT_FALSE(ended);
  EXPECT_TRUE(base::Is(ended.error(), base::kCanceled));
}

}  // namespace
}  // namespace velmar::agentmanager
