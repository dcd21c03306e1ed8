/*
 * Admits skill folders to memory or turns them away with a reason. loadMemorySkills lists a folder
 * and hands its entries, in name order, to validateMemorySkill, which walks the tree first, then
 * reads SKILL.md, parses its front matter and holds the fields against the given rollouts. Whether
 * the walk met scripts is carried to the last check, because that rule needs the front matter too.
 * Refusals travel as error values; the load turns them into warnings and, with quarantine on,
 * deletes the refused entry at once.
 */
#include "internal/longmemory/memory_skills.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/longmemory/bounded_text_file.h"
#include "internal/longmemory/memory_artifact.h"
#include "internal/longmemory/memory_files.h"
#include "internal/longmemory/safe_name.h"
#include "internal/longmemory/unique_strings.h"
#include "internal/yamlfile/yaml.h"

namespace velmar::longmemory {
namespace fs = std::filesystem;
namespace {

// Both limits are inclusive. Four files of exactly this size would fill kMaxSkillBytes, so a skill
// with a non-empty SKILL.md has room for three of them.
constexpr int64_t kMaxSkillFileBytes = 262144;
constexpr int64_t kMaxSkillBytes = 1048576;
constexpr std::array<std::string_view, 4> kSkillSubfolders = {"scripts", "examples", "templates",
                                                              "references"};
constexpr std::array<std::string_view, 3> kScriptExtensions = {".js", ".py", ".sh"};

// The last dot counts, and only within the file name: "scripts/Run.Test.PY" gives ".py", while
// "scripts/v1.2/run" gives "" because its dot belongs to a folder.
std::string lowerExtension(std::string_view relative) {
  const size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string extension(name.substr(dot));
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension;
}

// Whether the skill holds scripts; the walk's first failure otherwise.
base::Result<bool> checkSkillFiles(const std::string& skill_path, const std::string& entry) {
  int64_t total = 0;
  bool has_scripts = false;
  VELMAR_TRY(walkTree(skill_path, [&](const TreeEntry& file) -> base::Status {
    // Links must be refused before the type filter below, which would let them through as
    // something other than a file.
    if (file.EntryType == TreeEntry::Type::kSymlink)
      return base::Fail("记忆 Skill 不允许符号链接: " + file.FullPath);
    // Folders are passed over, so an unknown folder is noticed only through a file inside it; an
    // empty one is accepted.
    if (file.EntryType != TreeEntry::Type::kFile) return base::Ok();
    const std::string& relative = file.RelativePath;
    const size_t slash = relative.find('/');
    const std::string_view top =
        slash == std::string::npos ? "" : std::string_view(relative).substr(0, slash);
    if (!top.empty() && std::ranges::find(kSkillSubfolders, top) == kSkillSubfolders.end()) {
      return base::Fail("记忆 Skill 包含未知目录: " + relative);
    }
    struct stat info {};
    if (::lstat(file.FullPath.c_str(), &info) != 0)
      return base::Fail(base::OSError("lstat", file.FullPath, errno));
    // The size is checked before the content is read, which keeps an oversized file out of memory.
    if (info.st_size > kMaxSkillFileBytes) return base::Fail("记忆 Skill 文件过大: " + relative);
    total += info.st_size;
    if (total > kMaxSkillBytes) return base::Fail("记忆 Skill 目录超过大小限制: " + entry);
    VELMAR_ASSIGN_OR_RETURN(std::string content, readWholeFile(file.FullPath));
    if (content.find('\0') != std::string::npos)
      return base::Fail("记忆 Skill 不允许二进制文件: " + relative);
    // The first path segment decides: "scripts/lib/a.py" is a script, "examples/a.py" is not. A
    // script without an extension is refused, as "" is not in the list.
    if (top == "scripts") {
      has_scripts = true;
      if (std::ranges::find(kScriptExtensions, lowerExtension(relative)) == kScriptExtensions.end()) {
        return base::Fail("记忆 Skill 脚本类型不允许: " + relative);
      }
    }
    return base::Ok();
  }));
  return has_scripts;
}

}  // namespace

base::Result<memorySkillFrontmatter> parseMemorySkillFrontmatter(const std::string& text) {
  const std::vector<std::string_view> lines = base::Split(text, '\n');
  // Three lines are the least that pass: "---\n---" splits into two and is reported as missing
  // front matter, not as an empty one.
  if (lines.size() < 3 || base::TrimSpace(lines[0]) != "---") return base::Fail("缺少 YAML frontmatter");
  auto closing = std::find_if(lines.begin() + 1, lines.end(),
                              [](std::string_view line) { return base::TrimSpace(line) == "---"; });
  if (closing == lines.end()) return base::Fail("YAML frontmatter 未闭合");
  std::string yaml;
  for (auto line = lines.begin() + 1; line != closing; ++line) {
    if (line != lines.begin() + 1) yaml += '\n';
    // The lines are joined untrimmed, because indentation carries meaning in YAML.
    yaml += *line;
  }
  VELMAR_ASSIGN_OR_RETURN(yamlfile::Node node, yamlfile::Parse(yaml));
  memorySkillFrontmatter front;
  VELMAR_TRY(yamlfile::Decode(node, front));
  return front;
}

base::Result<MemorySkill> validateMemorySkill(const std::string& skill_path, const std::string& entry,
                                              const std::map<std::string, Rollout>& rollouts) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is refused here. An error in ec
  // needs no check of its own: the type is then not a directory.
  if (fs::symlink_status(skill_path, ec).type() != fs::file_type::directory || safeName(entry) != entry) {
    return base::Fail("记忆 Skill 目录名无效: " + entry);
  }
  VELMAR_ASSIGN_OR_RETURN(bool has_scripts, checkSkillFiles(skill_path, entry));
  auto text = readBoundedTextFile((fs::path(skill_path) / "SKILL.md").string(), kMaxSkillFileBytes);
  if (!text) return base::Fail(base::Error::Wrap("记忆 Skill " + entry + " 缺少有效 SKILL.md", text.error()));
  auto front = parseMemorySkillFrontmatter(*text);
  if (!front)
    return base::Fail(base::Error::Wrap("记忆 Skill " + entry + " frontmatter 无效", front.error()));

  std::vector<std::string> sources;
  // IDs are trimmed before duplicates are dropped, so " x" and "x" count as one source and match
  // the keys of rollouts.
  for (const std::string& id : front->MemorySourceRolloutIDs) sources.emplace_back(base::TrimSpace(id));
  MemorySkill skill{.Name = entry,
                    .Description = std::string(base::TrimSpace(front->Description)),
                    .Scope = std::string(base::TrimSpace(front->MemoryScope)),
                    .WorkspacePath = std::string(base::TrimSpace(front->MemoryWorkspace)),
                    .SourceRolloutIDs = uniqueStrings(sources),
                    .UserInvocable = front->UserInvocable.value_or(true),
                    .DisableModelInvocation = front->DisableModelInvocation,
                    .Directory = skill_path};

  // The front matter may spell the name freely as long as its safe form is the folder: "Deploy
  // Flow" fits "deploy-flow".
  const std::string name = safeName(front->Name);
  if (name.empty() || name != entry) return base::Fail("记忆 Skill " + entry + " 的 name 必须与目录一致");
  if (skill.Description.empty()) return base::Fail("记忆 Skill " + entry + " 缺少 description");
  if (skill.Scope != kScopeProject && skill.Scope != kScopeBossPreference) {
    return base::Fail("记忆 Skill " + entry + " scope 无效");
  }
  if (skill.SourceRolloutIDs.empty()) return base::Fail("记忆 Skill " + entry + " 缺少来源 rollout");
  for (const std::string& id : skill.SourceRolloutIDs) {
    auto rollout = rollouts.find(id);
    if (rollout == rollouts.end()) return base::Fail("记忆 Skill " + entry + " 引用了未知 rollout " + id);
    if (skill.Scope == kScopeProject &&
        base::TrimSpace(rollout->second.WorkspacePath) != skill.WorkspacePath) {
      return base::Fail("记忆 Skill " + entry + " 引用了其他项目来源");
    }
    if (skill.Scope == kScopeBossPreference && !rollout->second.HasDirectHuman) {
      return base::Fail("跨项目记忆 Skill " + entry + " 缺少真人来源");
    }
  }
  // A blank workspace gets this far only if the cited rollouts have blank ones too; otherwise the
  // loop above has already refused it as citing another project.
  if (skill.Scope == kScopeProject && skill.WorkspacePath.empty()) {
    return base::Fail("项目记忆 Skill " + entry + " 缺少 workspace");
  }
  if (has_scripts && !skill.DisableModelInvocation) {
    return base::Fail("包含脚本的记忆 Skill " + entry + " 必须禁止模型自动调用");
  }
  return skill;
}

base::Result<MemorySkillLoad> loadMemorySkills(const std::string& skills_folder,
                                               const std::map<std::string, Rollout>& rollouts,
                                               bool quarantine) {
  MemorySkillLoad load;
  std::error_code ec;
  const fs::file_status status = fs::status(skills_folder, ec);
  // A missing folder may also set ec, so that one code is let through to the not_found test below.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::Fail(base::OSError("stat", skills_folder, ec.value()));
  }
  if (status.type() == fs::file_type::not_found) return load;

  std::vector<std::string> entries;
  // The names are collected before any entry is deleted, so quarantine never changes a folder that
  // is still being iterated.
  for (fs::directory_iterator it(skills_folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path().filename().string());
  }
  if (ec) return base::Fail(base::OSError("open", skills_folder, ec.value()));
  std::ranges::sort(entries);
  for (const std::string& entry : entries) {
    const std::string path = (fs::path(skills_folder) / entry).string();
    auto skill = validateMemorySkill(path, entry, rollouts);
    if (skill) {
      load.Skills.push_back(std::move(*skill));
      continue;
    }
    load.Warnings.push_back({.Name = entry, .Reason = skill.error().Text()});
    if (!quarantine) continue;
    // A failed deletion ends the load, since a refused skill would otherwise remain in a folder
    // the caller takes as cleared.
    if (base::Status removed = removeTree(path); !removed) {
      return base::Fail(base::Error::Wrap("隔离无效记忆 Skill " + entry + " 失败", removed.error()));
    }
  }
  return load;
}

}  // namespace velmar::longmemory
