/*
 * Turns the bytes of a skill ZIP into a slug or an installed skill folder. Each of the two archive
 * functions opens the bytes afresh and shares no state with the other: one walks the entries only
 * as far as the root SKILL.md to read its name, the other extracts all of them into a temporary
 * sibling of the target and renames that into place. Both pass each entry name they meet through
 * normaliseEntryName before using it, and both read contents through an UnpackBudget. Failures
 * become the user's text at the point where they arise.
 */
#include "internal/api/skills/skill_archive.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include <re2/re2.h>

#include "internal/base/text.h"
#include "internal/plugins/unpack_budget.h"
#include "internal/plugins/zip_archive.h"

namespace velmar::api::skills {
namespace {

namespace fs = std::filesystem;
using plugins::UnpackBudget;
using plugins::ZipArchive;
using plugins::ZipEntry;

// Compared byte for byte with the cleaned name: "./SKILL.md" matches, "skill.md" and
// "docs/SKILL.md" do not.
constexpr std::string_view kRootSkillFile = "SKILL.md";

base::Error userError(std::string text) { return base::Error::New(std::move(text)); }

base::Error causedBy(std::string_view prefix, std::string_view cause) {
  return userError(std::string(prefix) + std::string(cause));
}

// Takes the errno value as an argument, so a caller can save it before a cleanup call overwrites
// it.
std::string systemText(int error) { return std::error_code(error, std::generic_category()).message(); }

// An entry's name as the archive means it: skip for a name that names nothing.
struct EntryName {
  // Set when cleaning leaves nothing, as for "" or "./".
  bool skip = false;
  std::string cleaned;
};

// Backslashes become slashes before any check, so "..\x" is caught like "../x". For example "
// a\b//./c " comes out as "a/b/c", while "C:\x" is refused for its colon. The error quotes the raw
// name.
base::Result<EntryName> normaliseEntryName(std::string_view raw) {
  std::string name(raw);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  const std::string trimmed(base::TrimSpace(name));
  const auto unsafe = [&] { return base::Fail(userError("技能包包含不安全路径：" + std::string(raw))); };
  if (trimmed.starts_with('/') || trimmed.find(':') != std::string::npos) return unsafe();
  std::string cleaned;
  size_t start = 0;
  // The "<=" lets the loop end by itself: the last segment sets end to the size, and start then
  // passes it. "a/" yields one further empty segment, which is dropped.
  while (start <= trimmed.size()) {
    size_t end = trimmed.find('/', start);
    if (end == std::string::npos) end = trimmed.size();
    const std::string_view segment = std::string_view(trimmed).substr(start, end - start);
    // Only a whole segment counts, so a name such as "a..b" stays valid.
    if (segment == "..") return unsafe();
    if (!segment.empty() && segment != ".") {
      if (!cleaned.empty()) cleaned += '/';
      cleaned += segment;
    }
    start = end + 1;
  }
  return EntryName{.skip = cleaned.empty(), .cleaned = std::move(cleaned)};
}

// The entry count is checked before any entry is read, which bounds the loops of both callers.
base::Result<std::shared_ptr<ZipArchive>> openArchive(std::string_view bytes) {
  auto archive = ZipArchive::Open(bytes);
  if (!archive) return base::Fail(userError("技能包不是有效 zip"));
  const uint64_t count = (*archive)->Size();
  if (count == 0 || count > kMaxSkillArchiveEntries) return base::Fail(userError("技能包文件数量不正确"));
  return archive;
}

// Asks for one byte more than a file may have: 10485760 bytes pass, and a result of 10485761 shows
// that the file is too large, whatever size the archive declared. The budget's own error is tested
// first because it has a text of its own.
base::Result<std::string> readSkillZipFile(const ZipArchive& archive, const ZipEntry& entry, UnpackBudget& budget) {
  auto content = budget.ReadUpTo(archive, entry, kMaxSkillFileBytes + 1);
  if (!content && base::Is(content.error(), plugins::kErrUnpackedTooLarge)) {
    return base::Fail(userError("技能包解压后超过 64MB"));
  }
  if (!content) return base::Fail(causedBy("读取技能文件失败：", content.error().Text()));
  if (content->size() > kMaxSkillFileBytes) return base::Fail(userError("技能包内文件过大：" + entry.Name));
  return content;
}

// Opening truncates an existing file and refuses a link as the last path component. When two
// entries clean to the same name, the later one's bytes remain.
base::Status extractClawhubZipFile(const ZipArchive& archive, const ZipEntry& entry, const fs::path& destination,
                                   UnpackBudget& budget) {
  VELMAR_ASSIGN_OR_RETURN(std::string content, readSkillZipFile(archive, entry, budget));
  // Only the nine permission bits survive: 04755 becomes 0755, without the set-user-ID bit.
  mode_t mode = entry.Mode & 0777;
  if (mode == 0) mode = 0644;
  // The process's umask still applies, so that an archive cannot make files others may write.
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return base::Fail(causedBy("写入技能文件失败：", systemText(errno)));
  // A write may take only part of the data, so each round continues from what was written. Empty
  // content skips the loop and leaves an empty file.
  for (size_t written = 0; written < content.size();) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return base::Fail(causedBy("写入技能文件失败：", systemText(error)));
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  return base::Ok();
}

// Cleaned names hold no ".." and do not begin with "/", so the join stays inside root; the check
// keeps that true whatever the cleaning becomes.
base::Result<fs::path> safeSkillZipDestination(const fs::path& root, const std::string& name) {
  // Purely textual; the disk is not consulted and links are not resolved.
  const fs::path joined = (root / name).lexically_normal();
  const fs::path relative = joined.lexically_relative(root.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") {
    return base::Fail(userError("技能包包含不安全路径：" + name));
  }
  return joined;
}

// An existing folder counts as success, so an archive may list a folder twice or after its files.
base::Status createFolders(const fs::path& folder, std::string_view message) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::Fail(causedBy(message, ec.message()));
  return base::Ok();
}

// Fills a fresh folder with the archive's entries.
base::Status extractInto(const ZipArchive& archive, const fs::path& root) {
  // One budget spans all entries, so seven files of 10 MiB, each allowed alone, fail together.
  UnpackBudget budget;
  bool has_root_skill = false;
  for (uint64_t i = 0; i < archive.Size(); ++i) {
    auto entry = archive.Entry(i);
    if (!entry) return base::Fail(causedBy("读取技能文件失败：", entry.error().Text()));
    VELMAR_ASSIGN_OR_RETURN(EntryName name, normaliseEntryName(entry->Name));
    if (name.skip) continue;
    VELMAR_ASSIGN_OR_RETURN(fs::path destination, safeSkillZipDestination(root, name.cleaned));
    if (entry->IsFolder()) {
      VELMAR_TRY(createFolders(destination, "创建技能子目录失败："));
      continue;
    }
    // Refuses early, before this file is created; the declared size is only a claim, so
    // readSkillZipFile counts the real bytes again.
    if (entry->DeclaredSize > kMaxSkillFileBytes) {
      return base::Fail(userError("技能包内文件过大：" + name.cleaned));
    }
    VELMAR_TRY(createFolders(destination.parent_path(), "创建技能子目录失败："));
    VELMAR_TRY(extractClawhubZipFile(archive, *entry, destination, budget));
    // Folder entries have already left the loop, so a folder called SKILL.md does not satisfy the
    // check below.
    if (name.cleaned == kRootSkillFile) has_root_skill = true;
  }
  if (!has_root_skill) return base::Fail(userError("技能包缺少根目录 SKILL.md"));
  return base::Ok();
}

}  // namespace

bool isSkillSlug(std::string_view text) {
  // Compiled once, at the first call. One leading character plus up to 127 more gives the limit of
  // 128.
  static const re2::RE2 kSlug("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$");
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), kSlug);
}

// Scans lines rather than parsing YAML. In "---\nname: 'a'\n---" the header is "\nname: 'a'"; its
// first line is empty, the second gives "a". The first "name" line decides, even when its value is
// empty, and a header without a closing "---" gives "".
std::string skillSlugFromMarkdown(std::string_view markdown) {
  const std::string_view text = base::TrimSpace(markdown);
  if (text.size() <= 2 || !text.starts_with("---")) return "";
  const std::string_view rest = text.substr(3);
  const size_t end = rest.find("\n---");
  if (end == std::string_view::npos) return "";
  std::string_view header = rest.substr(0, end);
  while (true) {
    const size_t newline = header.find('\n');
    const std::string_view line = base::TrimSpace(header.substr(0, newline));
    // Splits at the first colon, so a value may hold further ones.
    if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      if (base::TrimSpace(line.substr(0, colon)) == "name") {
        std::string_view value = base::TrimSpace(line.substr(colon + 1));
        while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
        return std::string(value);
      }
    }
    if (newline == std::string_view::npos) return "";
    header.remove_prefix(newline + 1);
  }
}

// Writes nothing to disk. Entries after the root SKILL.md are not looked at here; their names are
// checked when the archive is installed.
base::Result<std::string> skillSlugFromZip(std::string_view bytes) {
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<ZipArchive> archive, openArchive(bytes));
  for (uint64_t i = 0; i < archive->Size(); ++i) {
    auto entry = archive->Entry(i);
    if (!entry) return base::Fail(causedBy("读取技能文件失败：", entry.error().Text()));
    VELMAR_ASSIGN_OR_RETURN(EntryName name, normaliseEntryName(entry->Name));
    if (name.skip || entry->IsFolder() || name.cleaned != kRootSkillFile) continue;
    if (entry->DeclaredSize > kMaxSkillFileBytes) return base::Fail(userError("技能包内 SKILL.md 过大"));
    UnpackBudget budget;
    VELMAR_ASSIGN_OR_RETURN(std::string markdown, readSkillZipFile(*archive, *entry, budget));
    std::string slug = skillSlugFromMarkdown(markdown);
    // Also catches a SKILL.md without a name, since "" is no slug.
    if (!isSkillSlug(slug)) return base::Fail(userError("SKILL.md 中的 name 不正确"));
    return slug;
  }
  return base::Fail(userError("技能包缺少根目录 SKILL.md"));
}

// The archive is opened before any folder is made, so bytes that are no ZIP leave the disk
// untouched.
base::Status installSkillZipArchive(std::string_view bytes, const std::string& target) {
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<ZipArchive> archive, openArchive(bytes));
  const fs::path target_path = fs::path(target).lexically_normal();
  const fs::path parent = target_path.parent_path();
  VELMAR_TRY(createFolders(parent, "创建技能目录失败："));
  // Being a sibling of the target keeps the final rename on one file system. mkdtemp replaces the
  // six X in this string, so it must be a writable buffer.
  std::string pattern = (parent / ("." + target_path.filename().string() + ".tmp-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return base::Fail(causedBy("创建临时技能目录失败：", systemText(errno)));
  // pattern now holds the real name. mkdtemp makes the folder with mode 0700, which the chmod
  // widens because the rename carries the mode to the installed skill.
  const fs::path temporary = pattern;
  ::chmod(temporary.c_str(), 0755);
  // Cleanup errors are dropped so that the caller sees the failure that caused the cleanup.
  const auto discard = [&] {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
  };
  if (base::Status extracted = extractInto(*archive, temporary); !extracted) {
    discard();
    return extracted;
  }
  // A plain rename would replace an empty folder that appeared at the target meanwhile.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_path.c_str(), RENAME_NOREPLACE) != 0) {
    // Saved first, as discard may change errno.
    const int error = errno;
    discard();
    return base::Fail(causedBy("写入技能目录失败：", systemText(error)));
  }
  return base::Ok();
}

}  // namespace velmar::api::skills
