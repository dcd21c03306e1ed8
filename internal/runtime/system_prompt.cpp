/*
 * Builds the system prompt of a run by rendering separate sections and joining those that have
 * content. buildAgentSystemPrompt settles the environment and the clock, calls the renderers in a
 * fixed order and passes the list to joinNonEmptySections; a renderer leaves its section out by
 * returning an empty string. agentWorkingFolder serves both the environment section and the search
 * for "AGENTS.md", which keeps the folder named in the prompt and the folder read the same.
 */
#include "internal/runtime/system_prompt.h"

#include <filesystem>
#include <fstream>

#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/base/utf8.h"
#include "internal/platform/build_target.h"
#include "internal/resources/prompt_sections.h"
#include "internal/runtime/tool_access.h"

namespace velmar::runtime {
namespace {

constexpr std::string_view kInstructionFileName = "AGENTS.md";
// The file is read afresh at every run, so only this much of it: a huge one slows no run and does
// not fill the model's context. The model is told when the rest was left out.
constexpr size_t kInstructionFileMaxBytes = 64 * 1024;
// Spells out the 64 KiB of kInstructionFileMaxBytes in words, so the two must change together.
constexpr std::string_view kInstructionFileCutNote = "（AGENTS.md 超过 64 KiB，只读取了前 64 KiB）";

// The last rule ends without a newline: sections are joined as they are, and one more would widen
// the gap to the next section.
constexpr std::string_view kBoardProtocol =
    "# 看板协作协议\n"
    "- 看板是任务状态的唯一事实来源；消息往来不代表任务状态。\n"
    "- 声称已认领、已分派、已提交或已完成之前，必须真实调用看板工具完成对应操作。\n"
    "- 开始工作前先完整阅读任务卡；验收标准不清楚时先提问，不要自行改写目标。\n"
    "- 认领任务后，用 team_task_plan_update 维护自己完整的 Todo 计划快照；进度以 Todo 状态为准，不要手写百分比。\n"
    "- 提交验收前至少要有一条有效 Todo，且所有未取消的 Todo 都必须已完成。\n"
    "- 子任务用 dependency_task_ids 声明上游任务卡；任务负责人可以用 team_task_dependencies_update 调整依赖；上游验收通过前不会派发下游工作。\n"
    "- 任务负责人修改任务定义或依赖后，系统会通知当前执行人；执行人必须重新调用 team_task_read，按最新 revision 和定义工作。\n"
    "- 成员提交验收后，系统会唤醒本团队会话的负责人；验收通过后，系统会解锁并唤醒下游执行人。\n"
    "- 只有状态、执行人、阻塞情况或交付证据真正变化时才更新看板；不要把每条指令都变成任务。\n"
    "- 完成工作不等于完成任务：你只能提交验收，不能自行宣布验收通过。\n"
    "- 需要同事立即关注时使用 send_message，但最终状态仍然必须写回看板。\n"
    "- 每次变更都必须使用最新 revision；发生冲突时先重新读取任务卡再重试。";

std::string trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    // The separator depends on what is already in out, not on the position: {"a", "", "b"} gives
    // "a\n\nb", but an empty first line adds nothing.
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// "# 环境上下文" gives the date as the local calendar day.
std::string localDate(const base::Clock& clock) { return clock.Now().FormatRFC3339Nano().substr(0, 10); }

struct boundedText {
  std::string text;
  bool cut = false;  // the file went on past max_bytes
};

// At most max_bytes of the file, cut where no character is split.
std::optional<boundedText> readFilePrefix(const std::string& path, size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is asked for, which shows whether the file goes on without asking
  // for its size: a file of exactly 65536 bytes counts as whole, one of 65537 as cut.
  std::string text(max_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with eof and fail set, which is the normal case
  // here, so only bad() counts as an error.
  if (in.bad()) return std::nullopt;
  // Drops the zero bytes that were never overwritten.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() <= max_bytes) return boundedText{.text = std::move(text)};
  text.resize(max_bytes);
  // The cut by bytes can fall inside a character. If two bytes of a three-byte character lie
  // before the limit, the text shrinks from 65536 to 65534 bytes.
  text.resize(max_bytes - base::utf8::IncompleteTailLength(text));
  return boundedText{.text = std::move(text), .cut = true};
}

}  // namespace

bool agentMayUseBoard(const domain::AgentToolboxConfig& toolbox) {
  for (std::string_view tool : kBoardTools) {
    // One allowed tool is enough, so the order of kBoardTools does not change the answer. With
    // "team_task_list" disabled and "team_task_read" allowed, the second pass returns true.
    if (agentAllowsCapability(tool, toolbox)) return true;
  }
  return false;
}

std::string agentWorkingFolder(const domain::Conversation& conversation, const resources::SkillEnvironment& env) {
  std::string_view path = conversation.WorkspacePath;
  // Only a path made of white space is replaced; any other goes on untrimmed.
  if (base::TrimSpace(path).empty()) path = "";
  if (auto folder = resources::ResolveWorkspace(path, env)) return *folder;
  // Reached when the given path could not be resolved. If this fails too, the result is "", which
  // loadAgentPromptSources takes as no folder to look in.
  if (auto folder = resources::ResolveWorkspace("", env)) return *folder;
  return "";
}

std::string renderOwnerIdentity(const domain::OwnerProfile& owner) {
  const std::string name = trimmed(owner.Name), title = trimmed(owner.Title), description = trimmed(owner.Description);
  // One filled field is enough to bring the heading and the instruction; after that each field
  // decides about its own line.
  if (name.empty() && title.empty() && description.empty()) return "";
  std::vector<std::string> lines = {
      "# 用户身份",
      "与你对话的用户身份如下。理解需求、称呼用户、判断优先级和协作方式时必须参考该身份；不要把用户误认为团队里的某个 Agent。"};
  if (!name.empty()) lines.push_back("- 称呼：" + name);
  if (!title.empty()) lines.push_back("- 身份：" + title);
  if (!description.empty()) lines.push_back("- 说明：" + description);
  return joinLines(lines);
}

std::string renderCompanyIdentity(const domain::CompanySettings& company) {
  const std::string name = trimmed(company.Name);
  if (name.empty()) return "";
  return joinLines({"# 公司身份", "- 公司名称：" + name, "协作、汇报、称呼组织和理解业务上下文时，必须使用这个公司名称。"});
}

std::string renderTeamCollaborationProtocol(const domain::ConversationTeam& team) {
  const std::string protocol = trimmed(team.CollaborationProtocol);
  // The protocol decides about the whole section: a team that has a name but no protocol gets
  // none.
  if (protocol.empty()) return "";
  std::string label = trimmed(team.Name);
  // A blank team name falls back to the template ID, so Name "  " with TeamTemplateID "dev" names
  // the team "dev". With both blank the sentence about the team is left out and the protocol
  // follows the heading directly.
  if (label.empty()) label = trimmed(team.TeamTemplateID);
  std::string out = "# 团队协作协议\n\n";
  if (!label.empty()) out += "你当前属于团队：" + label + "。\n\n";
  return out + protocol;
}

std::string renderTeamBoardProtocol(const domain::AgentToolboxConfig& toolbox) {
  return agentMayUseBoard(toolbox) ? std::string(kBoardProtocol) : "";
}

std::string buildEnvironmentSection(const domain::Conversation& conversation,
                                    const resources::SkillEnvironment& env, const base::Clock& clock) {
  std::vector<std::string> lines = {"# 环境上下文", " - 工作目录: " + agentWorkingFolder(conversation, env)};
  if (!conversation.WorkspaceRoots.empty()) {
    lines.emplace_back(" - 额外授权项目目录:");
    for (const std::string& root : conversation.WorkspaceRoots) {
      // Trimming serves the blank test only, and the root is printed as stored: " /srv/b" comes
      // out with two spaces after the dash.
      if (!base::TrimSpace(root).empty()) lines.push_back("   - " + root);
    }
  }
  lines.push_back(" - 日期: " + localDate(clock));
  lines.push_back(" - 平台: " + std::string(platform::kBuildSystem) + " " + std::string(platform::kBuildArchitecture));
  return joinLines(lines);
}

std::vector<instructionFile> loadAgentPromptSources(const domain::Conversation& conversation,
                                                   const resources::SkillEnvironment& env) {
  const std::string folder = agentWorkingFolder(conversation, env);
  if (folder.empty()) return {};
  const std::string path = (std::filesystem::path(folder) / kInstructionFileName).string();
  const std::optional<boundedText> read = readFilePrefix(path, kInstructionFileMaxBytes);
  if (!read) return {};
  std::string content = trimmed(read->text);
  // Tested before the cut note is added; otherwise a long file whose first 64 KiB are white space
  // would yield a section holding nothing but the note.
  if (content.empty()) return {};
  if (read->cut) content += "\n" + std::string(kInstructionFileCutNote);
  return {{.path = path, .content = std::move(content)}};
}

std::string renderInstructionFiles(const std::vector<instructionFile>& files) {
  if (files.empty()) return "";
  std::vector<std::string> parts = {"# Claude instructions"};
  for (const instructionFile& file : files) {
    // Only the file name is shown, not its folder. Heading and body are separate parts, so the
    // join puts a blank line between them.
    parts.push_back("## " + std::filesystem::path(file.path).filename().string());
    parts.push_back(collapseBlankLines(file.content));
  }
  return joinNonEmptySections(parts);
}

std::string collapseBlankLines(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string_view line : base::Split(text, '\n')) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    const bool blank = base::TrimSpace(line).empty();
    // Compares with the last line kept, not the last line read. In "a\n \n\t\nb" the " " is kept
    // as an empty line and the "\t" after it is dropped; with nothing kept yet, leading blank
    // lines go too.
    if (blank && (kept.empty() || base::TrimSpace(kept.back()).empty())) continue;
    kept.emplace_back(line);
  }
  // The final trim removes the one blank line that may be left at the end, and also the
  // indentation of the first line; later lines keep theirs.
  return trimmed(joinLines(kept));
}

std::string joinNonEmptySections(const std::vector<std::string>& sections) {
  std::string out;
  for (const std::string& section : sections) {
    if (base::TrimSpace(section).empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += section;
  }
  return out;
}

std::string buildAgentSystemPrompt(const SystemPromptInput& input) {
  const resources::SkillEnvironment& env =
      input.Environment != nullptr ? *input.Environment : resources::OsSkillEnvironment();
  // The order here is the order in the prompt. Renderers with nothing to say still put an empty
  // string in the list, which the join at the end skips.
  std::vector<std::string> sections = {
      trimmed(input.AgentConfig.SystemPrompt),
      renderOwnerIdentity(input.CompanySettings.Owner),
      renderCompanyIdentity(input.CompanySettings),
      renderTeamCollaborationProtocol(input.Conversation.Team),
      renderTeamBoardProtocol(input.AgentConfig.Toolbox),
  };
  for (std::string& common : resources::CommonAgentPromptSectionsFor(input.AgentConfig.ID)) {
    sections.push_back(std::move(common));
  }
  sections.push_back(
      buildEnvironmentSection(input.Conversation, env, input.Clock ? *input.Clock : base::SystemClock()));
  // Uses the same conversation and env as the environment section, and comes last, so the prompt
  // ends with the workspace's own text when there is any.
  sections.push_back(renderInstructionFiles(loadAgentPromptSources(input.Conversation, env)));
  return joinNonEmptySections(sections);
}

}  // namespace velmar::runtime
