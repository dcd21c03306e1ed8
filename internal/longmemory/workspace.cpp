/*
 * Keeps generations of memory files on disk, each built under staging and then moved into
 * generations with one rename, so a generation folder appears whole or not at all. There are two
 * ways in: StageGeneration writes a generation straight from rendered items, while
 * PreparePhase2Staging fills a shared folder from the active generation and PublishStaging later
 * moves it. RestorePublishedStaging undoes that move. MaterializeGeneration mirrors one generation
 * into the workspace root, and ReadActiveFile bypasses that mirror. A marker file in staging
 * records which generation it was copied from and decides whether it can be reused.
 */
#include "internal/longmemory/workspace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "internal/base/os_error.h"
#include "internal/base/path.h"
#include "internal/base/text.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/memory_files.h"
#include "internal/longmemory/rollout_render.h"
#include "internal/longmemory/safe_name.h"
#include "internal/longmemory/workspace_diff.h"

namespace velmar::longmemory {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStaging = "staging";
constexpr std::string_view kGenerations = "generations";
constexpr std::string_view kStagingFolder = "phase2-global";
constexpr std::string_view kRolloutSummaries = "rollout_summaries";
constexpr std::string_view kSkills = "skills";
constexpr std::string_view kHandbookFile = "MEMORY.md";
constexpr std::string_view kSummaryFile = "memory_summary.md";
constexpr std::string_view kRawMemoriesFile = "raw_memories.md";
constexpr std::string_view kDefaultHandbook = "# Velmar Long-term Memory\n";
constexpr std::string_view kDefaultSummary = "v1\n\n# Memory Navigation\n";

// The name must be relative: fs::path's slash operator discards the folder when the right side is
// an absolute path.
std::string join(std::string_view folder, std::string_view name) {
  return (fs::path(folder) / fs::path(name)).string();
}

// Looks at the entry itself without following links, so a dangling symlink counts as existing. A
// status error counts as not existing.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// A folder cannot replace a non-empty folder this way: rename fails, so an already filled
// generation is not overwritten. Both paths must also be on the same file system.
base::Status renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return base::Fail(base::OSError("rename", from, errno));
  return base::Ok();
}

// A missing or unreadable marker reads as "": copied from no generation.
std::string readBaseMarker(const std::string& staging) {
  auto marker = readWholeFile(join(staging, kBaseGenerationFile));
  return marker ? std::string(base::TrimSpace(*marker)) : std::string();
}

base::Status writeIfMissing(const std::string& path, std::string_view content) {
  if (fileExists(path)) return base::Ok();
  return atomicWriteFile(path, content);
}

}  // namespace

// The trimmed root is the one stored and created, so " /m " works as "/m". The root folder is made
// before the folders inside it.
base::Result<Workspace> Workspace::NewWorkspace(const std::string& root) {
  const std::string trimmed(base::TrimSpace(root));
  if (trimmed.empty()) return base::Fail("长期记忆目录不能为空");
  Workspace workspace(trimmed);
  VELMAR_TRY(makePrivateFolder(trimmed));
  for (std::string_view folder : {kStaging, kGenerations, kRolloutSummaries}) {
    VELMAR_TRY(makePrivateFolder(join(trimmed, folder)));
  }
  return workspace;
}

std::string Workspace::path(std::initializer_list<std::string_view> elements) const {
  fs::path out(root_);
  for (std::string_view element : elements) out /= fs::path(element);
  return out.string();
}

// Stops at the first failed write, leaving the earlier summaries in place; callers decide whether
// to clean up.
base::Status Workspace::writeRolloutSummaries(const std::string& folder, const std::vector<Rollout>& rollouts) const {
  for (const Rollout& rollout : rollouts) {
    VELMAR_TRY(atomicWriteFile(join(folder, safeName(rollout.ID) + ".md"), renderRolloutSummary(rollout)));
  }
  return base::Ok();
}

// Brings staging in line with the active generation and the given rollouts, then returns its path
// and a diff against that generation. Edits from an earlier run survive if the active generation
// has not changed since. The fixed folder is shared by all jobs: job_id is only checked for
// yielding a non-empty name and is not part of the path.
base::Result<StagingPreparation> Workspace::PreparePhase2Staging(const base::Context& ctx, ActiveGenerationReader& db,
                                                                 const std::string& job_id,
                                                                 const std::vector<Rollout>& rollouts) const {
  if (safeName(job_id).empty()) return base::Fail("Phase 2 job ID 不能为空");
  if (auto err = ctx.Err()) return base::Fail(*err);
  const std::string staging = path({kStaging, kStagingFolder});

  std::string active_id;
  std::string base_folder;
  // ErrMemoryNotFound means there is nothing to build on yet, so the work goes on with an empty ID
  // and no base folder. Any other error stops before staging is touched.
  auto active = db.ActiveGeneration(ctx);
  if (active) {
    active_id = *active;
    base_folder = path({kGenerations, safeName(active_id)});
  } else if (!base::Is(active.error(), ErrMemoryNotFound)) {
    return base::Fail(active.error());
  }

  // With marker "g1" and active "g2", staging is dropped and copied afresh from g2; with "g1" and
  // "g1" it is kept as it stands.
  if (readBaseMarker(staging) != active_id) VELMAR_TRY(removeTree(staging));
  if (!fileExists(staging)) {
    VELMAR_TRY(makePrivateFolder(staging));
    if (!base_folder.empty()) VELMAR_TRY(copyTree(base_folder, staging));
    // Written after the copy, so a copy cut short leaves no marker, reads as "" and is rebuilt on
    // the next call instead of passing for a full one.
    VELMAR_TRY(atomicWriteFile(join(staging, kBaseGenerationFile), active_id));
  }

  // Stays empty when there is no active generation, so the diff then compares staging with
  // nothing.
  TextSnapshot base_snapshot;
  if (!base_folder.empty()) {
    VELMAR_ASSIGN_OR_RETURN(base_snapshot, snapshotTextTree(base_folder));
  }

  // The old diff goes before the new snapshot and the new one is written after it, so the diff
  // does not describe itself.
  VELMAR_TRY(removeTree(join(staging, kWorkspaceDiffFile)));
  // The handbook and summary get defaults only when absent, which keeps copied or edited text. The
  // raw memories below are rewritten on every call, since they derive wholly from the rollouts.
  VELMAR_TRY(writeIfMissing(join(staging, kHandbookFile), kDefaultHandbook));
  VELMAR_TRY(writeIfMissing(join(staging, kSummaryFile), kDefaultSummary));
  VELMAR_TRY(atomicWriteFile(join(staging, kRawMemoriesFile), renderRawMemories(rollouts)));

  const std::string summaries = join(staging, kRolloutSummaries);
  // Rebuilt from empty, so summaries of rollouts no longer in the list disappear. The skills
  // folder is not removed first, so its copied content carries over.
  VELMAR_TRY(removeTree(summaries));
  VELMAR_TRY(makePrivateFolder(summaries));
  VELMAR_TRY(writeRolloutSummaries(summaries, rollouts));
  VELMAR_TRY(makePrivateFolder(join(staging, kSkills)));

  VELMAR_ASSIGN_OR_RETURN(TextSnapshot new_snapshot, snapshotTextTree(staging));
  StagingPreparation prepared{.Path = staging, .Diff = renderWorkspaceDiff(base_snapshot, new_snapshot)};
  VELMAR_TRY(atomicWriteFile(join(staging, kWorkspaceDiffFile), prepared.Diff));
  return prepared;
}

// Turns a staging folder into a generation and returns its new path. The diff and the marker only
// serve staging, so they are dropped before the move; failing to drop them does not stop
// publishing.
base::Result<std::string> Workspace::PublishStaging(const std::string& staging_path,
                                                    const std::string& generation_id) const {
  const std::string name = safeName(generation_id);
  const std::string cleaned = base::CleanPath(staging_path);
  // Only a direct child of staging may be moved. For root "/m", "/m/staging/phase2-global" passes,
  // while "/m/staging" and "/m/staging/a/b" do not.
  const bool directly_in_staging =
      !staging_path.empty() && base::CleanPath(fs::path(cleaned).parent_path().string()) == base::CleanPath(path({kStaging}));
  if (name.empty() || !directly_in_staging) return base::Fail("Phase 2 staging 或 generation 无效");
  (void)removeTree(join(cleaned, kWorkspaceDiffFile));
  (void)removeTree(join(cleaned, kBaseGenerationFile));
  const std::string generation = path({kGenerations, name});
  VELMAR_TRY(renamePath(cleaned, generation));
  return generation;
}

// Moves a published generation back so its edits can be continued, replacing whatever staging
// holds. The marker must be written again because PublishStaging removed it; PreparePhase2Staging
// keeps the folder only if base_generation_id is still the active ID.
base::Status Workspace::RestorePublishedStaging(const std::string& generation_path,
                                                const std::string& base_generation_id) const {
  const std::string staging = path({kStaging, kStagingFolder});
  VELMAR_TRY(removeTree(staging));
  VELMAR_TRY(renamePath(generation_path, staging));
  return atomicWriteFile(join(staging, kBaseGenerationFile), base_generation_id);
}

// Deletes each generation folder whose name is not kept; an empty keep list therefore deletes them
// all. Plain files and symlinks are left alone.
base::Status Workspace::PruneGenerations(const std::vector<std::string>& keep) const {
  std::set<std::string> kept;
  for (const std::string& id : keep) {
    // Folders are named by safeName, so the IDs must go through it too before names are compared.
    if (std::string name = safeName(id); !name.empty()) kept.insert(std::move(name));
  }
  const std::string generations = path({kGenerations});
  // Names are gathered first and deleted after the loop, so the iterator never walks a folder that
  // is changing, and a listing error returns before anything is deleted.
  std::vector<std::string> doomed;
  std::error_code ec;
  for (fs::directory_iterator it(generations, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code entry_ec;  // an entry that cannot be looked at is left alone
    if (it->symlink_status(entry_ec).type() == fs::file_type::directory && !kept.contains(name)) {
      doomed.push_back(it->path().string());
    }
  }
  if (ec) return base::Fail(base::OSError("open", generations, ec.value()));
  for (const std::string& folder : doomed) VELMAR_TRY(removeTree(folder));
  return base::Ok();
}

// Copies a generation over the root's mirror; the generation itself is only read. The three
// top-level files come first, and one that cannot be read ends the call before the mirror folders
// are touched.
base::Status Workspace::MaterializeGeneration(const std::string& generation_id) const {
  const std::string name = safeName(generation_id);
  if (name.empty()) return base::Fail("generation ID 不能为空");
  const std::string generation = path({kGenerations, name});
  for (std::string_view file : {kHandbookFile, kSummaryFile, kRawMemoriesFile}) {
    VELMAR_ASSIGN_OR_RETURN(std::string content, readWholeFile(join(generation, file)));
    VELMAR_TRY(atomicWriteFile(path({file}), content));
  }

  const std::string mirror_summaries = path({kRolloutSummaries});
  // Removed first so that summaries belonging to another generation do not linger beside the new
  // ones.
  VELMAR_TRY(removeTree(mirror_summaries));
  VELMAR_TRY(makePrivateFolder(mirror_summaries));
  const std::string summaries = join(generation, kRolloutSummaries);
  std::error_code ec;
  std::vector<std::string> files;
  for (fs::directory_iterator it(summaries, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_type type = it->symlink_status(entry_ec).type();
    if (entry_ec) return base::Fail(base::OSError("stat", it->path().string(), entry_ec.value()));
    // Only regular files directly in the folder are mirrored; subfolders and symlinks are skipped.
    if (type == fs::file_type::regular) files.push_back(it->path().filename().string());
  }
  if (ec) return base::Fail(base::OSError("open", summaries, ec.value()));
  for (const std::string& file : files) {
    VELMAR_ASSIGN_OR_RETURN(std::string content, readWholeFile(join(summaries, file)));
    VELMAR_TRY(atomicWriteFile(join(mirror_summaries, file), content));
  }

  const std::string mirror_skills = path({kSkills});
  VELMAR_TRY(removeTree(mirror_skills));
  VELMAR_TRY(makePrivateFolder(mirror_skills));
  const std::string skills = join(generation, kSkills);
  // A generation may lack skills, as those from StageGeneration do; the mirror is then left empty.
  // A missing summaries folder, by contrast, is an error above.
  if (directoryExists(skills)) VELMAR_TRY(copyTree(skills, mirror_skills));
  return base::Ok();
}

std::string Workspace::GenerationPath(const std::string& generation_id) const {
  return path({kGenerations, safeName(generation_id)});
}

// Reads from the active generation's own folder, so the result does not depend on
// MaterializeGeneration having run. The name must match one of three fixed names exactly, which
// keeps out subfolders and other paths.
base::Result<std::string> Workspace::ReadActiveFile(const base::Context& ctx, ActiveGenerationReader& db,
                                                    const std::string& name) const {
  if (name != kHandbookFile && name != kSummaryFile && name != kRawMemoriesFile) {
    return base::Fail("不允许读取长期记忆文件 " + base::Quote(name));
  }
  VELMAR_ASSIGN_OR_RETURN(std::string active_id, db.ActiveGeneration(ctx));
  return readWholeFile(join(GenerationPath(active_id), name));
}

// Builds a complete generation in a staging folder of its own and returns the final path. It does
// not make the generation active or update the root mirror.
base::Result<std::string> Workspace::StageGeneration(const std::string& generation_id,
                                                     const std::vector<Rollout>& rollouts,
                                                     const std::vector<MemoryItem>& items) const {
  if (root_.empty()) return base::Fail("长期记忆工作区未初始化");
  const std::string name = safeName(generation_id);
  if (name.empty()) return base::Fail("generation ID 不能为空");
  const std::string building = path({kStaging, name});
  // Plain mkdir fails if the folder exists, so two builds of one name cannot mix. Returning here
  // also skips the cleanup below, which would otherwise delete a folder this call did not create.
  if (::mkdir(building.c_str(), 0700) != 0) return base::Fail(base::OSError("mkdir", building, errno));

  // The lambda catches the early returns of the macros, so every failure, including the final
  // rename, reaches the single cleanup after it.
  auto written = [&]() -> base::Result<std::string> {
    const std::string summaries = join(building, kRolloutSummaries);
    VELMAR_TRY(makePrivateFolder(summaries));
    VELMAR_TRY(atomicWriteFile(join(building, kHandbookFile), renderMemoryArtifact(items)));
    VELMAR_TRY(atomicWriteFile(join(building, kSummaryFile), renderSummaryArtifact(items)));
    VELMAR_TRY(atomicWriteFile(join(building, kRawMemoriesFile), renderRawMemories(rollouts)));
    VELMAR_TRY(writeRolloutSummaries(summaries, rollouts));
    const std::string generation = path({kGenerations, name});
    VELMAR_TRY(renamePath(building, generation));
    return generation;
  }();
  // The cleanup result is ignored so that the caller sees the error that stopped the build.
  if (!written) (void)removeTree(building);
  return written;
}

}  // namespace velmar::longmemory
