// The file tools of the phase-two agent: "read", "glob", "grep", "write" and "edit" of the tool
// family, each wrapped so that it works inside the staging folder alone. The agent reads
// conversation-derived text and its tools run in full access, so an instruction planted in a
// conversation must not reach the settings, the keys or another folder:
// - every path argument ("file_path", "path", and glob's "pattern") must be relative and, taken
//   against the staging folder with its symbolic links followed, stay inside it; otherwise the
//   call is refused before the inner tool runs with "Phase 2 只能访问整理工作区内的相对路径: <path>";
// - the writing tools may change only MEMORY.md, memory_summary.md and what lies below skills/
//   (phase2WritablePath); any other target is refused with
//   "Phase 2 只允许修改 MEMORY.md、memory_summary.md 和 skills/**".
// A refusal is an error of the call, which the runner hands back to the model as the tool's error
// result: the run goes on. An accepted call reaches the inner tool with its path arguments
// rewritten to the clean path inside the staging folder.
//
// Thread-safety: the wrapper keeps no per-call state; calls may run at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/toolapi/tool.h"

namespace velmar::longmemory {

inline constexpr std::string_view kPhase2ForbiddenWrite =
    "Phase 2 只允许修改 MEMORY.md、memory_summary.md 和 skills/**";

class phase2Tool final : public toolapi::Tool {
 public:
  phase2Tool(std::shared_ptr<const toolapi::Tool> inner, bool write, std::string staging)
      : inner_(std::move(inner)), write_(write), staging_(std::move(staging)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  // Described to the model exactly as the tool it wraps.
  toolapi::Spec Spec() const override { return inner_->Spec(); }

 private:
  std::shared_ptr<const toolapi::Tool> inner_;
  bool write_;
  std::string staging_;
};

// Whether phase two may write path (relative to the staging folder): after trimming, lexical
// cleaning and turning "\" into "/", exactly "MEMORY.md" or "memory_summary.md", or a path below
// "skills/". So "skills/a/../../MEMORY.md" is MEMORY.md, while "skills", "raw_memories.md", "..",
// "../x" and any absolute path are refused.
bool phase2WritablePath(std::string_view path);

// The five tools in the order the agent is offered them, over staging. The edit tool bounds its
// wait for another edit of a file on clock (borrowed: it outlives the tools).
std::vector<std::shared_ptr<const toolapi::Tool>> phase2Tools(const std::string& staging,
                                                              const base::Clock& clock);

}  // namespace velmar::longmemory
