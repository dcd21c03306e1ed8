// Where skills are installed and which skill folders may be deleted.
//
// A scope "company" installs into the user's "~/.velmar/skills", "project" into the workspace's
// ".velmar/skills" (the workspace need not exist yet); a skill folder is the slug's folder there.
// Only a folder strictly inside the user's skill folder ("user") or inside the ".velmar/skills" of
// the workspace or one of its ancestors ("project") may be deleted; a root itself never.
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
  std::string Base;    // ".../.velmar"
  std::string Target;  // Base + "/skills/" + slug
};

base::Result<SkillTarget> skillPurchaseTarget(std::string_view scope, std::string_view workspace,
                                              std::string_view slug, const resources::SkillEnvironment& env);

// Whether folder is a skill folder that a delete of the source ("user" or "project") may remove.
base::Status validateDeletableSkillDir(std::string_view folder, std::string_view source,
                                       std::string_view workspace, const resources::SkillEnvironment& env);

// target lies strictly below root.
bool pathInside(std::string_view root, std::string_view target);

}  // namespace velmar::api::skills
