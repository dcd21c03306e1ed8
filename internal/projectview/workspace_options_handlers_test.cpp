// The workspace options over a real loopback socket through Server::Routes: the folders of a real
// state.db, and zenity's folder dialog on a virtual display of its own (Xvfb), closed by xdotool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/config/env.h"
#include "internal/platform/working_folder.h"
#include "internal/platform/zenity_folder_picker.h"
#include "tests/support/virtual_display.h"

namespace velmar::projectview {
namespace {

using assembly::testing::Answer;

constexpr std::string_view kPick = "/api/workspace-options/pick-directory";
constexpr std::string_view kPickerTitle = "选择工作区目录";

class WorkspaceOptionsTest : public assembly::testing::EndpointTest {
 protected:
  void AddConversation(const std::string& id, const std::string& workspace) {
    domain::Conversation c;
    c.ID = id;
    c.Title = id;
    c.WorkspacePath = workspace;
    ASSERT_TRUE(store_->CreateConversation({}, c));
  }
  base::Json Option(const std::string& path) { return base::Json{{"path", path}, {"label", path}}; }
  std::string cwd_ = platform::WorkingFolder().value();
};

TEST_F(WorkspaceOptionsTest, TheWorkingFolderThenEachFolderInUseOnce) {
  Answer alone = Get("/api/workspace-options");
  ASSERT_EQ(alone.status, 200) << alone.body;
  EXPECT_EQ(alone.json, (base::Json{{"workspaces", base::Json::array({Option(cwd_)})}}));

  const std::string shared = ws_.string();
  AddConversation("conv-a", shared);
  AddConversation("conv-b", "  ");
  AddConversation("conv-c", shared);
  Answer listed = Get("/api/workspace-options");
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(
      listed.body,
      base::EncodeJson(base::Json{{"workspaces", base::Json::array({Option(cwd_), Option(shared)})}}) + "\n");

  ASSERT_TRUE(store_->Close());
  Answer failed = Get("/api/workspace-options");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.Error(), "sql: database is closed");
}

// A typed folder is checked before the list is given: the screens say so before they create a team
// in a folder that is not there.
TEST_F(WorkspaceOptionsTest, ATypedFolderIsCheckedFirst) {
  const std::filesystem::path file = ws_ / "notes.txt";
  std::ofstream(file) << "x";
  struct Case {
    std::string name;
    std::string path;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"an existing folder", ws_.string(), 200, ""},
      {"a blank path checks nothing", "%20%20", 200, ""},
      {"a folder that is not there", (ws_ / "missing").string(), 400, "工作路径不存在或无法访问"},
      {"a file", file.string(), 400, "工作路径必须是文件夹"},
  };
  for (const Case& c : cases) {
    Answer answer = Get("/api/workspace-options?path=" + c.path);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    if (c.status == 200) {
      EXPECT_EQ(answer.json, (base::Json{{"workspaces", base::Json::array({Option(cwd_)})}})) << c.name;
    } else {
      EXPECT_EQ(answer.Error(), c.error) << c.name;
    }
  }
}

// The dialog on a display of its own; the server's picker shows it there.
class PickDirectoryTest : public assembly::testing::EndpointTest {
 protected:
  void SetUp() override {
    EndpointTest::SetUp();
    auto display = testsupport::VirtualDisplay::Start();
    ASSERT_TRUE(display) << display.error().Text();
    display_ = std::move(*display);
    ASSERT_NO_FATAL_FAILURE(UseDisplay(display_->Name()));
  }
  void UseDisplay(const std::string& name) {
    auto picker = std::make_unique<platform::ZenityFolderPicker>(std::vector<std::string>{
        "DISPLAY=" + name, "GDK_BACKEND=x11", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
    ASSERT_NO_FATAL_FAILURE(Serve({.ProjectView = {.FolderPicker = picker.get()}}));
    // The old picker goes only once no server uses it.
    picker_ = std::move(picker);
  }
  // Asks for the dialog, presses key in it once it shows, and gives the answer.
  Answer PickWith(const base::Json& body, std::string_view key) {
    auto answer = std::async(std::launch::async, [this, body] { return Post(std::string(kPick), body); });
    EXPECT_TRUE(testsupport::CloseWindowWithKey(display_->Name(), kPickerTitle, key));
    return answer.get();
  }

  std::unique_ptr<testsupport::VirtualDisplay> display_;
  std::unique_ptr<platform::ZenityFolderPicker> picker_;
};

TEST_F(PickDirectoryTest, EscapeCancelsAndReturnChoosesTheFolderItOpenedIn) {
  Answer cancelled = PickWith({{"initial_path", ws_.string()}}, "Escape");
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(cancelled.body, "{\"path\":null}\n");

  const std::filesystem::path quoted = ws_ / "it's here";
  std::filesystem::create_directory(quoted);
  Answer chosen = PickWith({{"initial_path", quoted.string()}}, "Return");
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  EXPECT_EQ(chosen.json, (base::Json{{"path", quoted.string()}}));

  // A folder that does not exist opens the dialog in the home folder.
  Answer home = PickWith({{"initial_path", (ws_ / "missing").string()}}, "Return");
  ASSERT_EQ(home.status, 200) << home.body;
  EXPECT_EQ(home.json, (base::Json{{"path", config::UserHomeDir().value()}}));
}

TEST_F(PickDirectoryTest, WithoutADisplayOrABodyItIsRefused) {
  ASSERT_NO_FATAL_FAILURE(UseDisplay(""));
  Answer no_display = Post(std::string(kPick), {{"initial_path", ws_.string()}});
  EXPECT_EQ(no_display.status, 400);
  EXPECT_EQ(no_display.body, "{\"error\":\"zenity: cannot open display:\"}\n");

  Answer empty = Call("POST", std::string(kPick));
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, "{\"error\":\"EOF\"}\n");
  Answer malformed = Call("POST", std::string(kPick), "{\"initial_path\": 1}");
  EXPECT_EQ(malformed.status, 400);
  EXPECT_FALSE(malformed.Error().empty());
}

}  // namespace
}  // namespace velmar::projectview
