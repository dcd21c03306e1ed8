/*
 * Checks both readers with tables: path splitting against the parts or nothing, and the workspace
 * parameter against the text expected for a whole request target.
 */
#include "internal/api/path_helpers.h"

#include <gtest/gtest.h>

namespace velmar::api {
namespace {

TEST(SplitNestedPathTest, IDAndActionOnly) {
  struct Case {
    std::string_view path;
    std::string_view prefix;
    std::optional<std::pair<std::string, std::string>> want;
  };
  // The two good paths are followed by one case for each refusal: no action, empty action, empty
  // ID, a third segment, the prefix alone, another prefix and an empty prefix.
  const Case cases[] = {
      {"/api/reminders/r1/pause", "/api/reminders/", std::pair<std::string, std::string>{"r1", "pause"}},
      {"/v1/runs/run1/cancel", "/v1/runs/", std::pair<std::string, std::string>{"run1", "cancel"}},
      {"/api/reminders/r1", "/api/reminders/", std::nullopt},
      {"/api/reminders/r1/", "/api/reminders/", std::nullopt},
      {"/api/reminders//pause", "/api/reminders/", std::nullopt},
      {"/api/reminders/r1/pause/now", "/api/reminders/", std::nullopt},
      {"/api/reminders/", "/api/reminders/", std::nullopt},
      {"/api/other/r1/pause", "/api/reminders/", std::nullopt},
      {"/api/reminders/r1/pause", "", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<NestedPath> got = splitNestedPath(c.path, c.prefix);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.path;
    if (got) {
      EXPECT_EQ(got->ID, c.want->first);
      EXPECT_EQ(got->Action, c.want->second);
    }
  }
}

TEST(WorkspacePathFromRequestTest, FirstNonBlankParameterTrimmed) {
  // The names have a fixed order whatever their place in the URL, so /w/a wins although it comes
  // last. In the final case the first workspace_path is empty and its second value is not
  // consulted, which gives ".".
  const std::pair<std::string, std::string> cases[] = {
      {"/api/skills", "."},
      {"/api/skills?workspace_path=%20%20&workspace=%20/w/b%20", "/w/b"},
      {"/api/skills?workspace=/w/c&workspacePath=/w/b&workspace_path=/w/a", "/w/a"},
      {"/api/skills?workspacePath=/w/b&workspace=/w/c", "/w/b"},
      {"/api/skills?workspace_path=&workspace_path=/w/second", "."},
  };
  for (const auto& [target, want] : cases) {
    auto r = httpserver::Request::New("GET", target);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(workspacePathFromRequest(*r), want) << target;
  }
}

}  // namespace
}  // namespace velmar::api
