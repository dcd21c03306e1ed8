// Workspace: the "memories" folder of long-term memory. It owns the folder's layout:
//   staging/phase2-global/   the one folder in which the phase-two agent edits the next version
//   generations/<ID>/        published generations, each complete from the moment it appears and
//                            never written again: MEMORY.md, memory_summary.md, raw_memories.md,
//                            rollout_summaries/, skills/
//   MEMORY.md, memory_summary.md, raw_memories.md, rollout_summaries/, skills/
//                            a mirror of the active generation, which no reader uses
//   memory.db                the memory database (store.h; not touched here)
// Which generation is active is the database's to say; the workspace is told or asks.
//
// Files: memory holds the company's private history, so every folder is 0700 and every file 0600;
// files are written atomically (memory_files.h), their temporary files named ".memory-*.tmp".
//
// Errors: the first failure of a file-system call is returned as the system words it, apart from
// the messages documented below. A failed preparation leaves the staging folder half prepared and
// the next one repeats every step; a failed publication leaves it in place; a failed mirror is
// partial and lags behind.
//
// Thread-safety: no lock of its own. Preparing, publishing, putting back, pruning and mirroring
// run only inside a phase-two run, which holds the database's phase-two lease; readers read only
// published generation folders (a reader may find a pruned one gone).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/longmemory/active_generation.h"
#include "internal/longmemory/memory_artifact.h"
#include "internal/longmemory/rollout.h"

namespace velmar::longmemory {

// A prepared staging folder and the diff written into it.
struct StagingPreparation {
  std::string Path;
  std::string Diff;
};

class Workspace {
 public:
  // A workspace without a root: StageGeneration fails with "长期记忆工作区未初始化".
  Workspace() = default;

  // The workspace over root (trimmed): makes it private with its "staging", "generations" and
  // "rollout_summaries" folders. A blank root fails with "长期记忆目录不能为空".
  static base::Result<Workspace> NewWorkspace(const std::string& root);

  const std::string& Root() const { return root_; }

  // Prepares "staging/phase2-global" for one phase-two run over the selected rollouts (in their
  // order): rebuilt from the active generation unless its ".phase2_base_generation" marker names
  // that generation (then the edits of an unpublished attempt stay); the raw memories and rollout
  // summaries rendered afresh; the diff against the active generation written to
  // "phase2_workspace_diff.md". A job ID whose safe name is empty fails with
  // "Phase 2 job ID 不能为空"; a symbolic link in the base generation with
  // "长期记忆工作区不允许符号链接: <path>".
  base::Result<StagingPreparation> PreparePhase2Staging(const base::Context& ctx, ActiveGenerationReader& db,
                                                        const std::string& job_id,
                                                        const std::vector<Rollout>& rollouts) const;

  // Moves the staging folder, less its diff and marker, to "generations/<generation ID>" in one
  // rename, and returns that path. A path whose folder is not exactly "staging", or a generation
  // ID whose safe name is empty, fails with "Phase 2 staging 或 generation 无效" and moves nothing.
  base::Result<std::string> PublishStaging(const std::string& staging_path, const std::string& generation_id) const;

  // Moves a just-published generation folder back to the staging place, marked as copied from
  // base_generation_id (the generation active before).
  base::Status RestorePublishedStaging(const std::string& generation_path, const std::string& base_generation_id) const;

  // Deletes every generation folder not named in keep (empty IDs ignored); plain files stay.
  base::Status PruneGenerations(const std::vector<std::string>& keep) const;

  // Mirrors the generation into the root: its three files, its rollout summaries and its skills.
  base::Status MaterializeGeneration(const std::string& generation_id) const;

  // The folder of a published generation ("generations/<safe name of the ID>"), which may be gone.
  std::string GenerationPath(const std::string& generation_id) const;

  // One of "MEMORY.md", "memory_summary.md", "raw_memories.md" (exactly) of the active generation.
  // Another name fails with `不允许读取长期记忆文件 "<name>"`; nothing published yet with
  // ErrMemoryNotFound.
  base::Result<std::string> ReadActiveFile(const base::Context& ctx, ActiveGenerationReader& db,
                                           const std::string& name) const;

  // Writes a generation straight from items and rollouts with the canonical renderers, without an
  // agent: built in "staging/<ID>" and moved to "generations/<ID>", whose path is returned; nothing
  // is left behind on failure. Making it active is the caller's business. A generation ID whose
  // safe name is empty fails with "generation ID 不能为空".
  base::Result<std::string> StageGeneration(const std::string& generation_id, const std::vector<Rollout>& rollouts,
                                            const std::vector<MemoryItem>& items) const;

 private:
  explicit Workspace(std::string root) : root_(std::move(root)) {}
  std::string path(std::initializer_list<std::string_view> elements) const;
  base::Status writeRolloutSummaries(const std::string& folder, const std::vector<Rollout>& rollouts) const;

  std::string root_;
};

}  // namespace velmar::longmemory
