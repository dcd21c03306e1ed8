/*
 * Checks the prompt sections one by one and as a whole, with a temporary folder and a clock set by
 * hand. SetUp makes the folders "workspace" and "cwd" and has env_ report "cwd" as the working
 * folder, so a test can tell which of the two a path or an "AGENTS.md" came from. Build puts env_
 * and clock_ into the input, which keeps the real working folder and the real date out of the
 * result. The expected text names "linux amd64", so it matches only where the build target
 * constants give those words.
 */
#include "internal/runtime/system_prompt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/base/time.h"
#include "internal/resources/prompt_sections.h"
#include "tests/support/temp_dir.h"

namespace velmar::runtime {
namespace {

class SystemPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "workspace");
    std::filesystem::create_directories(dir_.path() / "cwd");
    // The lambda holds a pointer to the fixture and asks dir_ at each call, so env_ must not be
    // used after the test object is gone.
    env_.WorkingDir = [this] { return std::optional<std::string>(dir_.File("cwd")); };
  }

  std::string Workspace() const { return dir_.File("workspace"); }

  // Binary mode writes the line ends exactly as given. The temporary stream closes at the end of
  // the statement, so the file is complete before a prompt is built from it.
  void WriteFile(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

  // Takes a copy, so the caller's input keeps its own pointers and can be built from again.
  std::string Build(SystemPromptInput input) {
    input.Environment = &env_;
    input.Clock = &clock_;
    return buildAgentSystemPrompt(input);
  }

  std::string EnvironmentSection(const domain::Conversation& conversation) {
    return buildEnvironmentSection(conversation, env_, clock_);
  }

  // The clock's local day, a day ahead of its UTC day.
  static std::string Today() { return "2025-03-03"; }

  // In UTC this is still 16:20 on the day before; a date taken without the offset would read
  // 2025-03-02 and fail the comparisons with Today().
  base::ManualClock clock_{base::Time::FromUnix(1740932400, 0, 8 * 3600)};  // 2025-03-03T00:20:00+08:00

  testsupport::TempDir dir_;
  resources::SkillEnvironment env_;
};

// Sections in their fixed order, each once, joined by one blank line.
TEST_F(SystemPromptTest, SectionsComeInOrder) {
  // Spaces around the first paragraph, three blank lines in the middle and a tab at the end, all
  // of which must be gone or reduced to one blank line in the prompt.
  WriteFile(Workspace() + "/AGENTS.md", "  第一段  \n\n\n\n第二段\t\n");
  SystemPromptInput input;
  input.AgentConfig = {.ID = "p1", .SystemPrompt = "  你是开发。 ", .Toolbox = {.Tools = {"team_task_read"}}};
  input.Conversation.WorkspacePath = Workspace();
  input.Conversation.Team = {.Name = "研发部", .CollaborationProtocol = "先评审再合并。"};
  input.CompanySettings.Name = "星河";
  input.CompanySettings.Owner = {.Name = "王总", .Title = "董事长", .Description = ""};

  std::vector<std::string> want = {
      "你是开发。",
      "# 用户身份\n与你对话的用户身份如下。理解需求、称呼用户、判断优先级和协作方式时必须参考该身份；不要把用户误认为团队里的某个 "
      "Agent。\n- 称呼：王总\n- 身份：董事长",
      "# 公司身份\n- 公司名称：星河\n协作、汇报、称呼组织和理解业务上下文时，必须使用这个公司名称。",
      "# 团队协作协议\n\n你当前属于团队：研发部。\n\n先评审再合并。",
      renderTeamBoardProtocol(input.AgentConfig.Toolbox),
  };
  // Taken from the same function the builder calls, so the test fixes the place of the common
  // sections and not their wording.
  for (const std::string& common : resources::CommonAgentPromptSectionsFor("p1")) want.push_back(common);
  want.push_back("# 环境上下文\n - 工作目录: " + Workspace() + "\n - 日期: " + Today() + "\n - 平台: linux amd64");
  want.push_back("# Claude instructions\n\n## AGENTS.md\n\n第一段\n\n第二段");
  // Five sections come before the common ones and two after, so a size of 8 needs at least one
  // common section.
  ASSERT_GE(want.size(), 8u) << "the common sections are missing";

  EXPECT_EQ(Build(input), joinNonEmptySections(want));
  // The comparison above covers order and joining; this loop adds the index of a section that is
  // missing.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NE(Build(input).find(want[i]), std::string::npos) << i;
}

TEST_F(SystemPromptTest, TheBoardProtocolHasAHeadingAndTwelveRules) {
  const std::string protocol = renderTeamBoardProtocol({.Tools = {"*"}});
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = protocol.find('\n', start);
    // On the last line end is npos, and substr takes whatever is left.
    lines.push_back(protocol.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The heading and twelve rules. A newline at the end of the protocol would show up as an empty
  // fourteenth line.
  ASSERT_EQ(lines.size(), 13u) << protocol;
  EXPECT_EQ(lines[0], "# 看板协作协议");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("- ")) << lines[i];
  // Names that the rules must spell out, among them tools and task fields.
  for (std::string_view name : {"team_task_plan_update", "dependency_task_ids", "team_task_dependencies_update",
                                "team_task_read", "send_message", "Todo", "revision"}) {
    EXPECT_NE(protocol.find(name), std::string::npos) << name;
  }
}

// What each section leaves out, one case each.
TEST_F(SystemPromptTest, SectionsLeaveOutWhatTheyLack) {
  domain::ConversationTeam unnamed{.CollaborationProtocol = " 每日站会。 "};
  EXPECT_EQ(renderTeamCollaborationProtocol(unnamed), "# 团队协作协议\n\n每日站会。");
  domain::ConversationTeam by_template{.TeamTemplateID = "dev", .Name = "  ", .CollaborationProtocol = "x"};
  EXPECT_EQ(renderTeamCollaborationProtocol(by_template), "# 团队协作协议\n\n你当前属于团队：dev。\n\nx");
  EXPECT_EQ(renderTeamCollaborationProtocol({.Name = "研发部", .CollaborationProtocol = " \n "}), "");

  // The first case shows that one disabled board tool does not hide the others, the last that
  // disabling wins over "*". "team_task_submit" is not in kBoardTools, so it brings no board
  // section by itself.
  const struct {
    const char* name;
    domain::AgentToolboxConfig toolbox;
    bool board;
  } boxes[] = {
      {"list disabled, read allowed", {.Tools = {"team_task_list", "team_task_read"}, .DisabledTools = {"team_task_list"}}, true},
      {"every tool", {.Tools = {"*"}}, true},
      {"the company task tool alone", {.Tools = {"company_team_task_create"}}, true},
      {"no board tool", {.Tools = {"read", "team_task_submit"}}, false},
      {"every board tool disabled",
       {.Tools = {"*"},
        .DisabledTools = {"team_task_list", "team_task_read", "team_task_claim", "team_task_manage_create",
                          "company_team_task_create"}},
       false},
  };
  for (const auto& box : boxes) {
    EXPECT_EQ(renderTeamBoardProtocol(box.toolbox).empty(), !box.board) << box.name;
    EXPECT_EQ(agentMayUseBoard(box.toolbox), box.board) << box.name;
  }

  EXPECT_EQ(renderOwnerIdentity({.Name = " ", .Title = "", .Description = "\t"}), "");
  EXPECT_EQ(renderCompanyIdentity({.Name = "  "}), "");

  domain::Conversation blank_roots;
  blank_roots.WorkspacePath = Workspace();
  blank_roots.WorkspaceRoots = {" ", ""};
  EXPECT_EQ(EnvironmentSection(blank_roots), "# 环境上下文\n - 工作目录: " + Workspace() +
                                                 "\n - 额外授权项目目录:\n - 日期: " + Today() + "\n - 平台: linux amd64");
  domain::Conversation roots = blank_roots;
  // The blank root is dropped, while " /srv/b" keeps its leading space, hence the two spaces after
  // the dash below.
  roots.WorkspaceRoots = {"/srv/a", " ", " /srv/b"};
  EXPECT_NE(EnvironmentSection(roots).find(" - 额外授权项目目录:\n   - /srv/a\n   -  /srv/b\n - 日期: "), std::string::npos);
}

TEST_F(SystemPromptTest, AnAgentWithNothingOfItsOwnGetsTheCommonSectionsAndTheEnvironment) {
  SystemPromptInput input;
  input.AgentConfig.ID = "p1";
  input.Conversation.WorkspacePath = Workspace();
  // A single filled owner field would bring the identity section, so the title must be empty here.
  input.CompanySettings.Owner.Title.clear();
  WriteFile(Workspace() + "/AGENTS.md", " \n\t\n ");  // white space only: no instructions
  std::vector<std::string> want = resources::CommonAgentPromptSectionsFor("p1");
  want.push_back(EnvironmentSection(input.Conversation));
  EXPECT_EQ(Build(input), joinNonEmptySections(want));
}

TEST_F(SystemPromptTest, ABlankWorkspaceTakesTheProcesssWorkingFolder) {
  // Both folders get an "AGENTS.md" with different text, so the end of the prompt proves which one
  // was read.
  WriteFile(dir_.File("cwd") + "/AGENTS.md", "来自工作目录");
  WriteFile(Workspace() + "/AGENTS.md", "来自工作区");
  for (const char* path : {"", "   "}) {
    SystemPromptInput input;
    input.Conversation.WorkspacePath = path;
    const std::string prompt = Build(input);
    EXPECT_NE(prompt.find(" - 工作目录: " + dir_.File("cwd") + "\n"), std::string::npos) << prompt;
    EXPECT_TRUE(prompt.ends_with("# Claude instructions\n\n## AGENTS.md\n\n来自工作目录")) << prompt;
  }
  // A relative workspace is taken against the working folder too.
  std::filesystem::create_directories(dir_.path() / "cwd" / "sub");
  // The relative path is joined to "cwd" and loses its trailing slash.
  EXPECT_EQ(agentWorkingFolder({.WorkspacePath = "sub/"}, env_), dir_.File("cwd") + "/sub");
}

TEST_F(SystemPromptTest, CollapseBlankLines) {
  // In the third case the two leading blank lines go, " " and "\t" become one blank line, and "a"
  // loses its indentation as the first line of the text. The last case shows that a later line
  // keeps its own.
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"a\n\n\n\nb", "a\n\nb"},
      {"a  \t\r\nb\r\n", "a\nb"},
      {"\n\n  a\n \n\t\nb\n\n", "a\n\nb"},
      {"", ""},
      {"  缩进保留\n", "缩进保留"},
      {"a\n  b", "a\n  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(collapseBlankLines(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace velmar::runtime
