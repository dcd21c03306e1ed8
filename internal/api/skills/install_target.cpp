/*
 * Maps a scope, workspace and slug to an install path, makes the folders leading to it, and
 * decides whether a skill folder may be deleted. An install calls skillPurchaseTarget first, which
 * only computes paths, and hands its SkillTarget to makeSkillFolders, which touches the disk. A
 * delete uses validateDeletableSkillDir, which gathers the permitted roots and tests the folder
 * against them with pathInside.
 */
#include "internal/api/skills/install_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "internal/base/text.h"

namespace velmar::api::skills {
namespace {

namespace fs = std::filesystem;

// HomeDir may be unset. An empty home is refused too, since joining ".velmar" to it would give a
// path relative to the working directory.
base::Result<std::string> homeFolder(const resources::SkillEnvironment& env) {
  std::optional<std::string> home = env.HomeDir ? env.HomeDir() : std::nullopt;
  if (!home || home->empty()) return base::Fail("无法读取用户主目录");
  return *home;
}

// A blank workspace gets its own text before resolving, so the user can tell "none chosen" from
// "not usable".
base::Result<std::string> projectFolder(std::string_view workspace, const resources::SkillEnvironment& env) {
  if (base::TrimSpace(workspace).empty()) return base::Fail("请先选择一个项目目录");
  auto absolute = resources::ResolveWorkspace(workspace, env);
  if (!absolute) return base::Fail("项目目录不正确");
  return absolute;
}

std::string skillsFolderOf(std::string_view folder) {
  return (fs::path(folder) / ".velmar" / "skills").string();
}

base::Error cannotCreate(int error) {
  return base::Error::New("创建技能目录失败：" + std::error_code(error, std::generic_category()).message());
}

// The import and purchase handlers pass this error on unchanged, so the kind set here is the one
// they report.
base::Error linked(const fs::path& path) {
  return base::Error::New("技能目录路径包含符号链接：" + path.string(), base::ErrorKind::kInvalidArgument);
}

// Fails for a part that is a link or no folder; a missing part is fine when missing is allowed.
base::Status realFolder(const fs::path& path, bool missing_allowed) {
  struct stat st {};
  // lstat describes a link itself; stat would follow it and report the folder behind it.
  if (::lstat(path.c_str(), &st) != 0) {
    if (missing_allowed && errno == ENOENT) return base::Ok();
    return base::Fail(cannotCreate(errno));
  }
  if (S_ISLNK(st.st_mode)) return base::Fail(linked(path));
  if (!S_ISDIR(st.st_mode)) return base::Fail(cannotCreate(ENOTDIR));
  return base::Ok();
}

}  // namespace

// For project "/w/app" and slug "pdf", Root is "/w/app", Base "/w/app/.velmar" and Target
// "/w/app/.velmar/skills/pdf". For company, Root equals Base. The slug is not examined here:
// callers check it with isSkillSlug or take it from skillSlugFromZip.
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
  // The chairman's own ~/.velmar may be a link (dotfiles kept elsewhere), and no agent can plant one
  // there; in a workspace, where one can, the walk starts at the workspace itself.
  std::string root = trimmed == "company" ? base : fs::path(base).parent_path().string();
  return SkillTarget{.Root = std::move(root), .Base = std::move(base), .Target = std::move(target)};
}

base::Status makeSkillFolders(const SkillTarget& target) {
  // Both paths are normalized so that lexically_relative compares them part by part. From "/w/app"
  // the loop visits ".velmar", then ".velmar/skills".
  const fs::path root = fs::path(target.Root).lexically_normal();
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return base::Fail(cannotCreate(ec.value()));
  const fs::path leaf = fs::path(target.Target).lexically_normal();
  fs::path partial = root;
  // Top down, each part looked at before anything is made inside it.
  for (const fs::path& part : leaf.parent_path().lexically_relative(root)) {
    partial /= part;
    // EEXIST also covers a link or a plain file of that name; realFolder then refuses both.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return base::Fail(cannotCreate(errno));
    VELMAR_TRY(realFolder(partial, false));
  }
  // The target itself is not created, so it may be missing.
  return realFolder(leaf, true);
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
  // One root suffices, so a skill kept by an ancestor of the workspace qualifies too.
  for (const std::string& root : roots) {
    if (pathInside(root, *absolute)) return base::Ok();
  }
  return base::Fail("技能目录不在可删除范围内");
}

// Works on path parts, not on characters: against "/w/skills", "/w/skills/pdf" gives "pdf" and
// passes, while "/w/skills2" gives "../skills2" and fails though the text begins alike. The root
// itself gives ".", and an absolute path against a relative one gives an empty result; both fail.
bool pathInside(std::string_view root, std::string_view target) {
  const fs::path relative =
      fs::path(target).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

}  // namespace velmar::api::skills
