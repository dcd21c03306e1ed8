// The read-only view of long-term memory (the Manager's read-only methods): the overview, the files
// of the active generation, one file's text, the line search and the phase-two agent's latest
// session. Files are read from the active generation's own folder, never from the mirror.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/longmemory/bounded_text_file.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/manager.h"
#include "internal/longmemory/memory_files.h"
#include "internal/longmemory/memory_paths.h"
#include "internal/longmemory/ordered_file_search.h"
#include "internal/longmemory/search_text.h"
#include "internal/store/settings_store.h"

namespace velmar::longmemory {
namespace fs = std::filesystem;
namespace {

constexpr int64_t kMaxMemoryFileBytes = 2097152;
constexpr int64_t kSummaryTokenBudget = 4000;
constexpr int kDefaultSearchLimit = 8;
constexpr int kMaxSearchLimit = 20;

base::Result<std::string> resolveLinks(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return base::Fail(base::OSError("lstat", path, errno));
  return std::string(resolved);
}

bool searchedByPrefix(const std::string& path, std::string_view prefix) {
  if (prefix.empty() || path == prefix) return true;
  if (prefix.ends_with('/')) prefix.remove_suffix(1);
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

// Visits every file of the generation at root that a memory path reaches, with its normalised path
// and its full one, in walk order. A symbolic link anywhere fails the walk.
base::Status visitMemoryFiles(const std::string& root,
                              const std::function<base::Status(std::string, const std::string&)>& visit) {
  return walkTree(root, [&](const TreeEntry& entry) -> base::Status {
    if (entry.EntryType == TreeEntry::Type::kSymlink) {
      return base::Fail("长期记忆 generation 不允许符号链接: " + entry.FullPath);
    }
    if (entry.EntryType == TreeEntry::Type::kFolder) return base::Ok();
    auto path = validMemoryRelativePath(entry.RelativePath);
    if (!path) return base::Ok();
    return visit(std::move(*path), entry.FullPath);
  });
}

}  // namespace

base::Result<std::string> Manager::activeRoot(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(std::string active, store_->ActiveGeneration(ctx));
  return resolveLinks(workspace_.GenerationPath(active));
}

base::Result<std::vector<extensions::MemoryInspectionFile>> Manager::ListMemoryFiles(
    const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(std::string root, activeRoot(ctx));
  std::vector<extensions::MemoryInspectionFile> files;
  VELMAR_TRY(visitMemoryFiles(root, [&](std::string path, const std::string& full_path) -> base::Status {
    struct stat info {};
    if (::lstat(full_path.c_str(), &info) != 0) return base::Fail(base::OSError("lstat", full_path, errno));
    files.push_back({.Path = std::move(path), .Bytes = static_cast<int64_t>(info.st_size)});
    return base::Ok();
  }));
  std::ranges::sort(files, {}, &extensions::MemoryInspectionFile::Path);
  return files;
}

base::Result<std::string> Manager::ReadMemoryFile(const base::Context& ctx, std::string_view relative) {
  auto path = validMemoryRelativePath(relative);
  if (!path) return base::Fail("长期记忆文件路径无效");
  VELMAR_ASSIGN_OR_RETURN(std::string root, activeRoot(ctx));
  VELMAR_ASSIGN_OR_RETURN(std::string resolved, resolveLinks((fs::path(root) / *path).string()));
  // A link inside the generation may point elsewhere inside it, never outside.
  const std::string inside = fs::path(resolved).lexically_relative(root).string();
  if (inside.empty() || inside == ".." || inside.starts_with("../"))
    return base::Fail("长期记忆文件越过 generation");
  return readBoundedTextFile(resolved, kMaxMemoryFileBytes);
}

base::Result<std::vector<extensions::MemoryInspectionMatch>> Manager::SearchMemoryFiles(
    const base::Context& ctx, std::string_view query, std::string_view prefix, int limit) {
  const std::string wanted = unicodeLower(base::TrimSpace(query));
  if (wanted.empty()) return base::Fail("搜索关键词不能为空");
  VELMAR_ASSIGN_OR_RETURN(std::string root, activeRoot(ctx));
  prefix = base::TrimSpace(prefix);
  // Files are opened by the paths the walk found, within the same call: the walk has already
  // refused a symbolic link anywhere in the generation, and the open refuses one at the last step.
  std::vector<SearchedFile> searched;
  VELMAR_TRY(visitMemoryFiles(root, [&](std::string path, const std::string& full_path) -> base::Status {
    // The summary is already in every prompt, and the raw memories are phase two's input.
    if (path == "raw_memories.md" || path == "memory_summary.md" || !searchedByPrefix(path, prefix)) {
      return base::Ok();
    }
    searched.push_back({.RelativePath = std::move(path), .FullPath = full_path});
    return base::Ok();
  }));
  std::ranges::sort(searched, {}, &SearchedFile::RelativePath);
  if (limit < 1 || limit > kMaxSearchLimit) limit = kDefaultSearchLimit;

  VELMAR_ASSIGN_OR_RETURN(std::vector<FileLineSearch> searches,
                          searchFilesInOrder(ctx, searched, wanted, static_cast<size_t>(limit)));
  std::vector<extensions::MemoryInspectionMatch> matches;
  for (FileLineSearch& search : searches) {
    const size_t room = static_cast<size_t>(limit) - matches.size();
    if (search.Matches.size() > room) search.Matches.resize(room);
    if (!search.CutLines.empty()) {
      logger_.Warn("长期记忆搜索结果中的过长行已截断",
                   {{"path", search.RelativePath},
                    {"first_line", search.CutLines.front()},
                    {"lines", static_cast<int64_t>(search.CutLines.size())}});
    }
    std::ranges::move(search.Matches, std::back_inserter(matches));
  }
  return matches;
}

base::Result<extensions::MemoryInspectionOverview> Manager::InspectMemory(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, source_.Settings->GetSettings(ctx));
  extensions::MemoryInspectionOverview overview{.Enabled = settings.Company.LongMemory.Enabled,
                                                .Phase2Status = "idle",
                                                .SummaryBudget = kSummaryTokenBudget};
  std::string extraction_error;
  {
    std::lock_guard lock(mu_);
    overview.ExtractionRunning = extraction_running_;
    extraction_error = extraction_error_;
  }

  VELMAR_ASSIGN_OR_RETURN(std::vector<Rollout> rollouts, store_->ListAllRollouts(ctx));
  std::set<std::string> projects;
  for (const Rollout& rollout : rollouts) {
    if (!base::TrimSpace(rollout.WorkspacePath).empty()) projects.insert(rollout.WorkspacePath);
  }
  overview.RolloutCount = static_cast<int64_t>(rollouts.size());
  overview.ProjectCount = static_cast<int64_t>(projects.size());

  auto active = store_->ActiveGenerationInfo(ctx);
  if (active) {
    overview.ActiveGeneration = active->ID;
    overview.LastPublishedAt = active->PublishedAt;
    // An unreadable summary reports no tokens rather than failing the page.
    if (auto summary = ReadMemoryFile(ctx, "memory_summary.md")) {
      overview.SummaryTokens = static_cast<int64_t>(summary->size()) / 4 + 1;
    }
  } else if (!base::Is(active.error(), ErrMemoryNotFound)) {
    return base::Fail(active.error());
  }

  VELMAR_ASSIGN_OR_RETURN(Phase2StatusRecord phase2, store_->Phase2Status(ctx));
  if (!phase2.Status.empty()) overview.Phase2Status = phase2.Status;
  overview.LastError = phase2.LastError;
  overview.RetryAfter = phase2.RetryAfter;
  overview.AttemptCount = phase2.AttemptCount;
  if (!extraction_error.empty()) {
    overview.Phase2Status = "failed";
    overview.LastError = extraction_error;
  }
  return overview;
}

base::Result<extensions::MemoryAgentSession> Manager::InspectMemoryAgentSession(const base::Context& ctx) {
  auto session = store_->LatestPhase2AgentSession(ctx);
  if (!session && base::Is(session.error(), ErrMemoryNotFound)) return extensions::MemoryAgentSession{};
  return session;
}

}  // namespace velmar::longmemory
