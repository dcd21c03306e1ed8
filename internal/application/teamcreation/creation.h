// Creating a team: a conversation of kind "team" with a team number, a group number, a workspace
// folder, its team description (from a template, or empty) and a starting roster whose members are
// employees. The conversation creation endpoints and the executive assistant's create_team tool
// call Create.
//
// Every team has exactly one leader position, the built-in "001", first in its staff entries; the
// executive assistant's "005" stands in no team.
//
// Thread-safety: any thread may call anything here. Create holds the organisation lock
// (employees/organisation_lock.h) from choosing the name to storing the conversation, so two
// creations never share a team, group or employee number, an automatic name, or a name in one
// folder.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/conversation.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::application::teamcreation {

// Error values compared by identity: a name taken (already exists), a blank name and a hidden
// template (invalid argument).
extern const base::Error ErrTeamNameExists;      // "团队名称已存在", wrapped as "团队名称已存在：<name>"
extern const base::Error ErrTeamNameRequired;    // "请输入团队名称"
extern const base::Error ErrHiddenTeamTemplate;  // "创建团队不能选择隐藏团队模版"

inline constexpr std::string_view kCreationModeTemplate = "template";
inline constexpr std::string_view kCreationModeEmpty = "empty";

struct TeamCreationInput {
  std::string WorkspacePath;
  std::vector<std::string> WorkspaceRoots;  // further project folders
  std::string Name;
  bool AllowAutomaticName = false;  // a blank name takes an automatic one instead of failing
  std::string Mode;                 // "template" or "empty"
  std::string TemplateID;
};

// Creates and stores the team at the clock's time, in this order (the first failure ends it):
// - "缺少团队存储" (teams::ErrTeamStoreMissing) without one of the three views;
// - the trimmed name, or with AllowAutomaticName an automatic one (name source "auto_pending"
//   instead of "manual"), else ErrTeamNameRequired;
// - the mode (NormalizeCreationMode); the name unique in the trimmed workspace folder
//   (EnsureUniqueTeamName);
// - mode "template": a blank template ID fails with "请选择团队模版", an unknown or disabled one with
//   "未知团队模版: <id>", a hidden one with ErrHiddenTeamTemplate; mode "empty": the team holds every
//   position a team leader may recruit, in settings order, without counts;
// - the leader position "001" enabled, else "内置负责人岗位当前不可用"; the team then led by "001",
//   its staff entries the fixed leader entry followed by the former ones without "001" and "005";
// - the roster, the group number, the team number, one stored employee record per member, and the
//   stored conversation, created and updated at the creation time in UTC.
// The refusals of a mode, a template, a name or a disabled leader position are invalid argument, a
// name taken already exists (base::ErrorKind); without a store teams::ErrTeamStoreMissing; errors of
// the settings, the team manager, the numbering and the store pass through. When a step after the
// first employee record fails, the records stored for the team are deleted again; the result is then
// the failure, joined with the clean-up's error if that failed too.
base::Result<domain::Conversation> Create(const base::Context& ctx, store::SettingsReader* settings,
                                          store::ConversationStore* conversations,
                                          store::EmployeeStore* employees, TeamCreationInput input,
                                          const base::Clock& clock);
// The same over one store value that serves the three views (the whole store).
template <class Store>
base::Result<domain::Conversation> Create(const base::Context& ctx, Store* store, TeamCreationInput input,
                                          const base::Clock& clock) {
  return Create(ctx, store, store, store, std::move(input), clock);
}

// "团队N" with N = 1 + the number of stored conversations that are not the company office, or the
// next N whose name no such conversation's trimmed team name holds.
base::Result<std::string> NextAutomaticTeamName(const base::Context& ctx,
                                                store::ConversationStore& conversations);

// The trimmed mode when it is "template" or "empty"; else "请选择空团队或团队模版".
base::Result<std::string> NormalizeCreationMode(std::string_view mode);

// Fails with ErrTeamNameExists wrapped as "团队名称已存在：<name>" when a stored conversation that is
// not the company office has the trimmed workspace path and the trimmed team name exactly (letter
// case counts); a blank name passes.
base::Status EnsureUniqueTeamName(const base::Context& ctx, store::ConversationStore& conversations,
                                  std::string_view workspace_path, std::string_view name);

}  // namespace velmar::application::teamcreation
