/*
 * Turns the text of a SKILL.md into a SkillEntry through one shared parser, whether it comes from
 * disk or from the embedded tree. The loaders then fill in the folder and the source, which the
 * text cannot tell. Both scans drop a folder that yields no skill and go on, but pass up the
 * failure to list the root itself. An entry can afterwards be turned into the option shown to the
 * user.
 */
#include "internal/resources/skill_entry.h"

#include "internal/base/text.h"
#include "internal/resources/disk_files.h"
#include "internal/resources/frontmatter.h"

namespace velmar::resources {
namespace {

// The entry a SKILL.md describes, named after fallback_name when it names itself nowhere; the
// name may come out empty, which callers treat as no skill.
SkillEntry FromSkillFile(std::string_view text, std::string_view fallback_name) {
  FrontmatterDocument doc = ParseFrontmatter(text);
  // A reference into doc, so doc must stay alive while the keys are read; at the end only its Body
  // is moved out.
  const Frontmatter& fm = doc.Header;
  SkillEntry entry;
  entry.Name = fm.Get({"name"});
  // Trimming makes a folder called " spaced " give "spaced", and one made of blanks give an empty
  // name.
  if (entry.Name.empty()) entry.Name = std::string(base::TrimSpace(fallback_name));
  // The when-to-use keys serve as a fallback here and are read again below, so a file with only
  // "when_to_use" has the same text in both fields.
  entry.Description = fm.Get({"description", "when_to_use", "when-to-use"});
  entry.WhenToUse = fm.Get({"when_to_use", "when-to-use"});
  entry.AllowedTools = fm.GetList({"allowed-tools", "allowed_tools", "allowedTools"});
  entry.UserInvocable = fm.GetBool({"user-invocable", "user_invocable", "userInvocable"}, true);
  entry.DisableModelInvocation =
      fm.GetBool({"disable-model-invocation", "disable_model_invocation", "disableModelInvocation"}, false);
  entry.MarkdownContent = std::move(doc.Body);
  return entry;
}

}  // namespace

SkillOption SkillEntry::Option() const {
  // Starting from the source leaves plugin and memory skills with a usable label. The comparisons
  // are exact, so "User" also keeps its own spelling.
  std::string label = Source;
  if (Source == kSkillSourceUser) {
    label = "个人";
  } else if (Source == kSkillSourceBuiltin) {
    label = "系统";
  } else if (Source == kSkillSourceProject) {
    label = "项目";
  }
  return SkillOption{.Name = Name,
                     .Label = Name,
                     .Description = Description,
                     .Source = Source,
                     .SourceLabel = std::move(label),
                     .UserInvocable = UserInvocable,
                     .DisableModelInvocation = DisableModelInvocation};
}

base::Result<SkillEntry> LoadSkillEntry(const std::string& folder, std::string_view source) {
  VELMAR_ASSIGN_OR_RETURN(std::string text, ReadDiskFile(JoinPath({folder, kSkillFileName})));
  SkillEntry entry = FromSkillFile(text, BaseName(folder));
  // Can be tested only after the fallback to the folder's name has been tried.
  if (entry.Name.empty()) return base::Fail(kErrInvalid);
  entry.SkillDir = folder;
  entry.Source = std::string(source);
  return entry;
}

base::Result<std::vector<SkillEntry>> ScanSkillDir(const std::string& root, std::string_view source) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ReadDiskDir(root));
  std::vector<SkillEntry> out;
  for (const DirEntry& e : entries) {
    if (!e.IsDir) continue;
    // A missing SKILL.md and a skill without a name end the same way here: no entry, and no word
    // to the caller.
    if (auto entry = LoadSkillEntry(JoinPath({root, e.Name}), source)) out.push_back(std::move(*entry));
  }
  return out;
}

base::Result<std::vector<SkillEntry>> ScanEmbeddedSkillDir(const EmbeddedFS& fs, std::string_view root,
                                                           std::string_view source) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, fs.ReadDir(root));
  std::vector<SkillEntry> out;
  for (const DirEntry& e : entries) {
    if (!e.IsDir) continue;
    // Joined by hand, so root should come without a slash at its end: "bundled_skills" and "a"
    // give "bundled_skills/a".
    const std::string dir = std::string(root) + "/" + e.Name;
    auto text = fs.ReadFile(dir + "/" + std::string(kSkillFileName));
    if (!text) continue;
    SkillEntry entry = FromSkillFile(*text, e.Name);
    // The counterpart of kErrInvalid in LoadSkillEntry; a scan skips the folder instead of
    // failing.
    if (entry.Name.empty()) continue;
    entry.SkillDir = dir;
    entry.Source = std::string(source);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace velmar::resources
