#include "internal/api/skills/install_target.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "internal/base/text.h"

namespace velmar::api::skills {
namespace {

namespace fs = std::filesystem;

base::Result<std::string> homeFolder(const resources::SkillEnvironment& env) {
  std::optional<std::string> home = env.HomeDir ? env.HomeDir() : std::nullopt;
  if (!home || home->empty()) return base::Fail("无法读取用户主目录");
  return *home;
}

base::Result<std::string> projectFolder(std::string_view workspace, const resources::SkillEnvironment& env) {
  if (base::TrimSpace(workspace).empty()) return base::Fail("请先选择一个项目目录");
  auto absolute = resources::ResolveWorkspace(workspace, env);
  if (!absolute) return base::Fail("项目目录不正确");
  return absolute;
}

std::string skillsFolderOf(std::string_view folder) {
  return (fs::path(folder) / ".velmar" / "skills").string();
}

}  // namespace

base::Result<SkillTarget> skillPurchaseTarget(std::string_view scope, std::string_view workspace,
                                              std::string_view slug, const resources::SkillEnvironment& env) {
  const std::string_view trimmed = base::TrimSpace(scope);
  std::string base;
  if (trimmed == "company") {
    VELMAR_ASSIGN_OR_RETURN(std::string home, homeFolder(env));
    base = (fs::path(home) / ".velmar").string();
  } else if (trimmed == "project") {
    VELMAR_ASSIGN_OR_RETURN(std::string project, projectFolder(workspace, env));
    base = (fs::path(project) / ".velmar").string();
  } else {
    return base::Fail("采购范围不正确");
  }
  std::string target = (fs::path(base) / "skills" / slug).string();
  return SkillTarget{.Base = std::move(base), .Target = std::move(target)};
}

base::Status validateDeletableSkillDir(std::string_view folder, std::string_view source,
                                       std::string_view workspace, const resources::SkillEnvironment& env) {
  auto absolute = resources::ResolveWorkspace(folder, env);
  if (!absolute) return base::Fail("技能目录不正确");
  std::vector<std::string> roots;
  if (source == "user") {
    VELMAR_ASSIGN_OR_RETURN(std::string home, homeFolder(env));
    roots.push_back(skillsFolderOf(home));
  } else {
    VELMAR_ASSIGN_OR_RETURN(std::string project, projectFolder(workspace, env));
    for (const std::string& ancestor : resources::AncestorDirs(project))
      roots.push_back(skillsFolderOf(ancestor));
  }
  for (const std::string& root : roots) {
    if (pathInside(root, *absolute)) return base::Ok();
  }
  return base::Fail("技能目录不在可删除范围内");
}

bool pathInside(std::string_view root, std::string_view target) {
  const fs::path relative =
      fs::path(target).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

}  // namespace velmar::api::skills
