// Where skills are installed and which skill folders may be deleted.
//
// A scope "company" installs into the user's "~/.velmar/skills", "project" into the workspace's
// ".velmar/skills" (the workspace need not exist yet); a skill folder is the slug's folder there.
// Only a folder strictly inside the user's skill folder ("user") or inside the ".velmar/skills" of
// the workspace or one of its ancestors ("project") may be deleted; a root itself never.
//
// A skill lands below the folder its scope names (the home folder or the workspace), and only
// through real folders: a symbolic link there (one an agent planted as "<workspace>/.velmar", say)
// would carry the skill outside, so the target is refused.
//
// Errors carry the text the user sees ("采购范围不正确", "请先选择一个项目目录", ...).
// Thread-safety: pure functions of their arguments and the environment.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/resources/skill_roots.h"

namespace velmar::api::skills {

struct SkillTarget {
  std::string Root;    // the home folder or the workspace: below it nothing may be a link
  std::string Base;    // Root + "/.velmar"
  std::string Target;  // Base + "/skills/" + slug
};

base::Result<SkillTarget> skillPurchaseTarget(std::string_view scope, std::string_view workspace,
                                              std::string_view slug, const resources::SkillEnvironment& env);

// Creates Root (with its parents) and every missing folder from it down to the target's parent
// (0755). Each part below Root, the target itself included, must be a real folder when it exists:
// a symbolic link gives "技能目录路径包含符号链接：<path>" (kind kInvalidArgument) before anything
// below it is created; a folder that cannot be made gives "创建技能目录失败：<why>".
base::Status makeSkillFolders(const SkillTarget& target);

// Whether folder is a skill folder that a delete of the source ("user" or "project") may remove.
base::Status validateDeletableSkillDir(std::string_view folder, std::string_view source,
                                       std::string_view workspace, const resources::SkillEnvironment& env);

// target lies strictly below root.
bool pathInside(std::string_view root, std::string_view target);

}  // namespace velmar::api::skills
