/*
 * Checks which folders ListOptions offers for a store's conversations, and in what order. The
 * fixture fills the store with conversations whose update times fall with their position, so a
 * test's input order is the order in which the store lists them.
 */
#include "internal/workspaces/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/working_folder.h"
#include "internal/store/conversation_test_util.h"

namespace velmar::workspaces {
namespace {

using store::testing::At;
using store::testing::MakeConversation;

class ListOptionsTest : public store::testing::StoreFixture {
 protected:
  // Conversations are listed most recently updated first: the first given is the newest.
  void AddConversations(const std::vector<std::string>& workspaces) {
    for (size_t i = 0; i < workspaces.size(); ++i) {
      domain::Conversation c = MakeConversation("conv-" + std::to_string(i));
      c.WorkspacePath = workspaces[i];
      // Each conversation also gets an extra root of its own; no expected list has one, so
      // offering roots would fail the tests.
      c.WorkspaceRoots = {"/extra/root-" + std::to_string(i)};
      // With eight workspaces the first gets At(8) and the last At(1).
      c.UpdatedAt = At(static_cast<int64_t>(workspaces.size() - i));
      ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    }
  }

  std::vector<std::string> Paths() {
    auto options = ListOptions(ctx_, *store_);
    EXPECT_TRUE(options) << options.error().Text();
    std::vector<std::string> paths;
    for (const Option& o : options.value_or(std::vector<Option>{})) {
      EXPECT_EQ(o.Label, o.Path);
      paths.push_back(o.Path);
    }
    return paths;
  }

  std::string cwd_ = platform::WorkingFolder().value();
};

TEST_F(ListOptionsTest, WithoutConversationsOnlyTheWorkingFolder) {
  EXPECT_EQ(Paths(), std::vector<std::string>{cwd_});
}

TEST_F(ListOptionsTest, DistinctMainWorkspacesInTheStoresOrder) {
  // Paths are trimmed and blank ones skipped, but "/work/A" and "/work/a/" stay distinct from
  // "/work/a". The repeated "/work/b" and cwd_, already first, add nothing.
  AddConversations({"/work/b", "  /work/a  ", "", "   ", "/work/b", cwd_, "/work/A", "/work/a/"});
  EXPECT_EQ(Paths(), (std::vector<std::string>{cwd_, "/work/b", "/work/a", "/work/A", "/work/a/"}));
}

TEST_F(ListOptionsTest, AStoreThatCannotListFails) {
  ASSERT_TRUE(store_->Close());
  auto options = ListOptions(ctx_, *store_);
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error().Text(), "sql: database is closed");
}

}  // namespace
}  // namespace velmar::workspaces
