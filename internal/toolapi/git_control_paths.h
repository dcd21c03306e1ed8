// The parts of a project folder's git repository that make git run commands: the repository's
// configuration (core.fsmonitor, core.hooksPath, filters, aliases) and its hooks. The program itself
// runs git in a workspace (the project view's status, commit and push) outside any sandbox, so in
// "default" mode an agent may not change them without asking: the file tools treat a write there as
// a write outside the conversation's folders, and the command sandbox binds them read-only.
//
// Only a ".git" folder directly in a root counts (a ".git" file of a linked worktree points to a
// repository elsewhere, which lies outside the roots or is a root's own ".git").
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::toolapi {

inline constexpr std::string_view kGitFolderName = ".git";

// "<root>/.git/config" and "<root>/.git/hooks" of a canonical root.
std::string gitConfigPath(std::string_view root);
std::string gitHooksPath(std::string_view root);

// Whether the canonical target is one root's .git/config or lies within its .git/hooks (the folder
// included).
bool isGitControlPath(const std::vector<std::string>& roots, std::string_view target);

}  // namespace velmar::toolapi
