// The memory tools that long-term memory gives every agent while it is switched on: memory_list
// (the files of the active generation), memory_search (a line search with context and the
// rollouts behind each match) and memory_read (a range of at most 200 lines with the ready-made
// hidden citation of its rollouts). They call the manager's inspection operations, so agents and
// the memory page see the same files, paths, limits and errors; nothing here counts as a use of
// memory (only a final answer's citation does).
//
// Output: compact JSON, the top-level keys in byte order, records in field order, "<", ">" and "&"
// escaped. Errors: every failure of the inspection, and memory_read's range refusal, is the call's
// error, which the run engine hands the model as an error result.
// A tool does not keep the manager alive (the run engine's registry holds the tools, and the
// manager holds the engine); a call after the manager is gone fails with "长期记忆服务尚未初始化".
// Thread-safety: the tools keep no state; calls may run at once.
#pragma once

#include <memory>

#include "internal/toolapi/tool.h"

namespace velmar::longmemory {

class Manager;

inline constexpr std::string_view kMemoryReadRangeError =
    "memory_read 每次最多读取 200 行，且 line_end 不能小于 line_start";

class memoryListTool final : public toolapi::Tool {
 public:
  explicit memoryListTool(std::weak_ptr<Manager> manager) : manager_(std::move(manager)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::weak_ptr<Manager> manager_;
};

class memorySearchTool final : public toolapi::Tool {
 public:
  explicit memorySearchTool(std::weak_ptr<Manager> manager) : manager_(std::move(manager)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::weak_ptr<Manager> manager_;
};

class memoryReadTool final : public toolapi::Tool {
 public:
  explicit memoryReadTool(std::weak_ptr<Manager> manager) : manager_(std::move(manager)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::weak_ptr<Manager> manager_;
};

}  // namespace velmar::longmemory
