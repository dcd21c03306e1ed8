// The system prompt of a run: the agent's own prompt, who the user is, which company and team the
// agent works for, the board rules when the agent may use the board, the common prompt sections of
// its position, the environment it works in and the workspace's own "AGENTS.md". Sections are
// Markdown blocks that open with a "# " heading; blank ones are dropped and the rest joined by one
// blank line. The run engine appends the skill listing.
//
// Thread-safety: pure functions apart from reading the clock, the process's working folder and the
// workspace's "AGENTS.md"; nothing is cached, so a change takes effect at the next run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/domain/settings.h"
#include "internal/resources/skill_roots.h"

namespace velmar::runtime {

struct SystemPromptInput {
  domain::Conversation Conversation;
  domain::AgentConfig AgentConfig;       // the effective configuration
  domain::CompanySettings CompanySettings;  // of the run's frozen settings; empty without them
  // Where the working folder is read when the workspace path gives none; null means the process's.
  const resources::SkillEnvironment* Environment = nullptr;
  // Where the date is read; null means base::SystemClock().
  const base::Clock* Clock = nullptr;
};

// The tools that make an agent a board user, in the order they are tested.
inline constexpr std::string_view kBoardTools[] = {"team_task_list", "team_task_read", "team_task_claim",
                                                   "team_task_manage_create", "company_team_task_create"};

// Whether the toolbox grants at least one of kBoardTools.
bool agentMayUseBoard(const domain::AgentToolboxConfig& toolbox);

// Never fails: an unreadable "AGENTS.md" is skipped, a workspace path that cannot be made absolute
// falls back to the process's working folder.
std::string buildAgentSystemPrompt(const SystemPromptInput& input);

// The absolute workspace path; the process's working folder when the path is blank or cannot be
// made absolute (empty when that cannot be read either).
std::string agentWorkingFolder(const domain::Conversation& conversation, const resources::SkillEnvironment& env);

// The sections, each part of it: empty when the section has nothing to say.
std::string renderOwnerIdentity(const domain::OwnerProfile& owner);
std::string renderCompanyIdentity(const domain::CompanySettings& company);
std::string renderTeamCollaborationProtocol(const domain::ConversationTeam& team);
std::string renderTeamBoardProtocol(const domain::AgentToolboxConfig& toolbox);
// The date is the clock's local calendar day.
std::string buildEnvironmentSection(const domain::Conversation& conversation,
                                    const resources::SkillEnvironment& env, const base::Clock& clock);

struct instructionFile {
  std::string path;     // full path
  std::string content;  // trimmed
};

// "AGENTS.md" directly in the working folder (the absolute workspace path, else the process's
// working folder); none when missing, unreadable or blank. Only its first 64 KiB are read; a longer
// file ends there, with a line saying the rest was cut.
std::vector<instructionFile> loadAgentPromptSources(const domain::Conversation& conversation,
                                                   const resources::SkillEnvironment& env);
std::string renderInstructionFiles(const std::vector<instructionFile>& files);

// Trailing blanks, tabs and carriage returns cut from every line, runs of blank lines shrunk to
// one, the whole trimmed.
std::string collapseBlankLines(std::string_view text);

// The sections that are not blank after trimming, joined by "\n\n" as they are.
std::string joinNonEmptySections(const std::vector<std::string>& sections);

}  // namespace velmar::runtime
