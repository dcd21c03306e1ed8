// The phase-two agent's file tools over a real staging folder, as the internal runner calls them
// (full access, the staging folder as workspace).
#include "internal/longmemory/phase2_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "internal/base/clock.h"
#include "internal/base/json.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_mode.h"
#include "internal/tools/files/edit_lock.h"
#include "tests/support/temp_dir.h"

namespace velmar::longmemory {
namespace {
namespace fs = std::filesystem;

constexpr const char* kCanary = "canary-5f0e2c: the settings file";
// Spelled out again because the constant of the implementation sits in an unnamed namespace; the
// two texts must stay equal.
constexpr std::string_view kOutside = "Phase 2 只能访问整理工作区内的相对路径: ";

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
// is closed, and the text written out, when the statement ends.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a fresh staging folder with the files phase two works on, and canary files
// outside it. Call then drives a tool through the wrapper, so a test sees either the refusal or
// the inner tool's result.
class Phase2ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The staging folder sits three levels below the folder of the settings file, as in a home.
    staging_ = dir_.path() / "workspaces" / "memories" / "staging" / "phase2-global";
    // "../../../config.yaml" taken from the staging folder lands on this copy, while the absolute
    // path and the links lead to the one written next. Each attempt to get out thus aims at a file
    // that exists, and a refusal cannot be mistaken for a missing file.
    WriteText(dir_.path() / "workspaces" / "config.yaml", std::string(kCanary) + "\n");
    WriteText(dir_.path() / "config.yaml", std::string(kCanary) + "\n");
    WriteText(staging_ / "MEMORY.md", "# Velmar Long-term Memory\n");
    WriteText(staging_ / "memory_summary.md", "v1\n");
    WriteText(staging_ / "raw_memories.md", "raw\n");
    WriteText(staging_ / "skills" / "x" / "SKILL.md", "---\nname: x\n---\nold step\n");
    // The name of the link is a plain relative path, so only following it on disk shows that it
    // leads out of the folder.
    fs::create_symlink(dir_.path() / "config.yaml", staging_ / "settings-link.md");
    tools_ = phase2Tools(staging_.string(), clock_);
  }

  // Runs the tool at that index of tools_ with the JSON members copied one by one into the call's
  // arguments.
  base::Result<domain::ToolResult> Call(size_t tool, base::Json arguments) {
    toolapi::Execution execution{.Call = {.ID = "call-1", .Name = tools_[tool]->Spec().Name},
                                 .AgentConfig = {.ID = "internal:longmemory-phase2"},
                                 .WorkspacePath = staging_.string(),
                                 .ToolPermissionMode = std::string(toolapi::kToolPermissionFullAccess)};
    for (auto& [key, value] : arguments.items()) execution.Call.Arguments[key] = base::JsonValue(value);
    return tools_[tool]->Execute(base::Context::Background(), execution);
  }

  // Declared before tools_, so it is destroyed after them: the edit tool borrows this clock.
  base::ManualClock clock_{base::Time::FromUnix(1740787200, 0)};
  testsupport::TempDir dir_;
  fs::path staging_;
  std::vector<std::shared_ptr<const toolapi::Tool>> tools_;
};

// The values are indexes into tools_ and must follow the order in which phase2Tools builds its
// list; the test below pins that order by name.
enum ToolIndex : size_t { kRead, kGlob, kGrep, kWrite, kEdit };

TEST_F(Phase2ToolTest, TheFiveToolsAreTheFileToolsInOrderWithTheirOwnSpecs) {
  std::vector<std::string> names;
  for (const auto& tool : tools_) names.push_back(tool->Spec().Name);
  EXPECT_EQ(names, (std::vector<std::string>{"read", "glob", "grep", "write", "edit"}));
}

// Each case compares the whole error text, which also tells the two kinds of refusal apart: a
// writing tool with an absolute path fails the writable check first and so gets the
// forbidden-write text, not the outside text.
TEST_F(Phase2ToolTest, PathsLeavingTheStagingFolderAreRefusedBeforeTheToolRuns) {
  struct Case {
    std::string name;
    ToolIndex tool;
    base::Json arguments;
    std::string refusal;  // the whole error text
  };
  const std::string absolute_config = (dir_.path() / "config.yaml").string();
  const std::vector<Case> cases = {
      {"read by absolute path",
       kRead,
       {{"file_path", absolute_config}},
       std::string(kOutside) + absolute_config},
      {"read stepping up",
       kRead,
       {{"file_path", "../../../config.yaml"}},
       std::string(kOutside) + "../../../config.yaml"},
      {"read through a link",
       kRead,
       {{"file_path", "settings-link.md"}},
       std::string(kOutside) + "settings-link.md"},
      {"read an absolute path into staging",
       kRead,
       {{"file_path", (staging_ / "MEMORY.md").string()}},
       std::string(kOutside) + (staging_ / "MEMORY.md").string()},
      {"grep in /etc", kGrep, {{"pattern", "root"}, {"path", "/etc"}}, std::string(kOutside) + "/etc"},
      {"grep stepping up", kGrep, {{"pattern", "canary"}, {"path", ".."}}, std::string(kOutside) + ".."},
      {"glob pattern stepping up", kGlob, {{"pattern", "../**/*"}}, std::string(kOutside) + "../**/*"},
      {"glob from outside", kGlob, {{"pattern", "*"}, {"path", "/"}}, std::string(kOutside) + "/"},
      {"write raw memories",
       kWrite,
       {{"file_path", "raw_memories.md"}, {"content", "x"}},
       std::string(kPhase2ForbiddenWrite)},
      {"write an absolute path",
       kWrite,
       {{"file_path", (staging_ / "MEMORY.md").string()}, {"content", "x"}},
       std::string(kPhase2ForbiddenWrite)},
      {"write the skills folder itself",
       kWrite,
       {{"file_path", "skills"}, {"content", "x"}},
       std::string(kPhase2ForbiddenWrite)},
      {"write without a path", kWrite, {{"content", "x"}}, std::string(kPhase2ForbiddenWrite)},
      {"edit through a link below skills",
       kEdit,
       {{"file_path", "skills/link/config.yaml"}, {"old_string", "canary"}, {"new_string", "x"}},
       std::string(kOutside) + "skills/link/config.yaml"},
  };
  // "skills/link/config.yaml" passes the writable check by its name and then resolves to the
  // settings file, so that case expects the outside text. The link has to exist before the loop
  // runs.
  fs::create_symlink(dir_.path(), staging_ / "skills" / "link");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = Call(c.tool, c.arguments);
    // The message after the macro is evaluated only when the assertion fails, that is when result
    // holds a value, so reading Content there is valid.
    ASSERT_FALSE(result) << result->Content;
    EXPECT_EQ(result.error().Text(), c.refusal);
  }
  // The error text alone would not show that the disk was left as it was, so the targets of the
  // refused changes are read again.
  EXPECT_EQ(testsupport::ReadFile((dir_.path() / "config.yaml").string()), std::string(kCanary) + "\n");
  EXPECT_EQ(testsupport::ReadFile((staging_ / "raw_memories.md").string()), "raw\n");
}

TEST_F(Phase2ToolTest, CallsInsideTheStagingFolderReachTheTools) {
  // The ".." parts fold away before both checks, "skills/a/../../MEMORY.md" becoming "MEMORY.md",
  // although no folder skills/a exists.
  auto wrote = Call(kWrite, {{"file_path", "skills/a/../../MEMORY.md"}, {"content", "# Task Group: A\n"}});
  ASSERT_TRUE(wrote) << wrote.error().Text();
  // Two levels can fail: an error result means that the call was refused, while IsError means that
  // the tool ran and reported a failure.
  EXPECT_FALSE(wrote->IsError) << wrote->Content;
  EXPECT_EQ(testsupport::ReadFile((staging_ / "MEMORY.md").string()), "# Task Group: A\n");

  auto edited = Call(
      kEdit, {{"file_path", "skills/x/SKILL.md"}, {"old_string", "old step"}, {"new_string", "new step"}});
  ASSERT_TRUE(edited) << edited.error().Text();
  EXPECT_FALSE(edited->IsError) << edited->Content;
  EXPECT_EQ(testsupport::ReadFile((staging_ / "skills" / "x" / "SKILL.md").string()),
            "---\nname: x\n---\nnew step\n");

  auto read = Call(kRead, {{"file_path", "./memory_summary.md"}});
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_NE(read->Content.find("v1"), std::string::npos) << read->Content;

  // Without a path the search covers the workspace, which is the staging folder. The canary could
  // be found there only through settings-link.md, so its absence from the output shows that grep
  // did not read through the link.
  auto grep = Call(kGrep, {{"pattern", "canary|raw"}});
  ASSERT_TRUE(grep) << grep.error().Text();
  EXPECT_NE(grep->Content.find("raw_memories.md"), std::string::npos) << grep->Content;
  EXPECT_EQ(grep->Content.find("canary"), std::string::npos) << grep->Content;

  auto glob = Call(kGlob, {{"pattern", "**/*.md"}});
  ASSERT_TRUE(glob) << glob.error().Text();
  EXPECT_NE(glob->Content.find("skills/x/SKILL.md"), std::string::npos) << glob->Content;
}

// An edit of a file that another edit holds waits on the clock the tools were made with.
TEST_F(Phase2ToolTest, AnEditOfALockedFileWaitsOnTheGivenClock) {
  // The lock must be taken on the same path the wrapper hands to the edit tool, the clean path
  // inside staging, or the edit would not meet it.
  const std::string path = (staging_ / "MEMORY.md").string();
  auto held =
      tools::files::acquireEditLock(base::Context::Background(), clock_, path, tools::files::kEditLockWait);
  ASSERT_TRUE(held) << held.error().Text();
  // The edit blocks until the clock moves, and this thread is the one that moves it, so the edit
  // needs a thread of its own.
  auto edit = std::async(std::launch::async, [this] {
    return Call(kEdit, {{"file_path", "MEMORY.md"}, {"old_string", "Velmar"}, {"new_string", "X"}});
  });
  // A single advance could come before the edit has begun to wait and would then be lost to it.
  // The clock is therefore moved on again after every 10 ms of real time until the edit returns.
  while (edit.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    clock_.Advance(tools::files::kEditLockWait);
  }
  auto refused = edit.get();
  // The path was accepted and the inner tool ran, so the timeout arrives as a result with IsError
  // set and not as an error of the call.
  ASSERT_TRUE(refused) << refused.error().Text();
  EXPECT_TRUE(refused->IsError);
  EXPECT_EQ(refused->Content, "文件 " + path + " 被其他工具锁定（超时 30s）");
  EXPECT_EQ(testsupport::ReadFile(path), "# Velmar Long-term Memory\n");
}

TEST(Phase2WritablePath, OnlyTheHandbookTheSummaryAndSkills) {
  // The cases cover trimming, "./", folding of "..", backslashes and letter case: "memory.md" is
  // refused because the names are compared exactly.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"MEMORY.md", true},
      {"  memory_summary.md ", true},
      {"./MEMORY.md", true},
      {"skills/a/../../MEMORY.md", true},
      {"skills/x/SKILL.md", true},
      {"skills\\x\\SKILL.md", true},
      {"skills/a", true},
      {"skills", false},
      {"skills/", false},
      {"memory.md", false},
      {"raw_memories.md", false},
      {"rollout_summaries/r.md", false},
      {"", false},
      {".", false},
      {"..", false},
      {"../MEMORY.md", false},
      {"/tmp/staging/MEMORY.md", false},
  };
  for (const auto& [path, writable] : cases) EXPECT_EQ(phase2WritablePath(path), writable) << path;
}

}  // namespace
}  // namespace velmar::longmemory
