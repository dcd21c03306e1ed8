/*
 * Answers an agent's memory tool calls by passing them to the manager and shaping what comes back
 * as JSON. An Execute method turns the weak manager pointer into an owning one before it reads
 * memory, and a failure leaves through the assign macros as the call's error. Search and read also
 * settle their numeric arguments here, by replacing a limit or refusing a line range.
 * Manager::Tools creates the tools with a weak pointer to the manager itself.
 */
#include "internal/longmemory/memory_tools.h"

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/longmemory/citation.h"
#include "internal/longmemory/manager.h"
#include "internal/longmemory/memory_sources.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::longmemory {
namespace {

constexpr int64_t kMaxReadLines = 200;
constexpr std::string_view kSearchNotice =
    "只有最终回答实际使用详细记忆时才附加 memory_read 返回的隐藏引用；仅搜索到不计 usage_count。";

base::AnyJson property(std::string_view type, std::string_view description = "") {
  base::AnyJson schema{{"type", type}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

// A maximum of 0 means no upper bound: line_start gets only a minimum of 1, while limit gets 1 to
// 20.
base::AnyJson bounded(base::AnyJson schema, int64_t minimum, int64_t maximum = 0) {
  schema["minimum"] = minimum;
  if (maximum > 0) schema["maximum"] = maximum;
  return schema;
}

// An empty list is JSON null, as the records' lists are.
template <class T>
base::Json listOrNull(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  return base::ToJson(items);
}

// The returned shared_ptr must be held for the whole call: it keeps the manager from being
// destroyed on another thread while an inspection runs.
base::Result<std::shared_ptr<Manager>> alive(const std::weak_ptr<Manager>& manager) {
  if (auto held = manager.lock()) return held;
  return base::Fail("长期记忆服务尚未初始化");
}

domain::ToolResult answer(const toolapi::Execution& execution, const base::Json& content) {
  return toolapi::callResult(execution.Call, base::EncodeJson(content));
}

}  // namespace

toolapi::Spec memoryListTool::Spec() const {
  return {.Name = "memory_list",
          .Description = "列出全公司当前长期记忆 generation 中可读取的 Markdown 文件。",
          .Parameters = {{"type", "object"},
                         {"properties", base::AnyJson::object()},
                         {"additionalProperties", false}},
          .PermissionMode = std::string(toolapi::kPermissionReadonly)};
}

base::Result<domain::ToolResult> memoryListTool::Execute(const base::Context& ctx,
                                                         const toolapi::Execution& execution) const {
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<Manager> manager, alive(manager_));
  VELMAR_ASSIGN_OR_RETURN(std::vector<extensions::MemoryInspectionFile> files, manager->ListMemoryFiles(ctx));
  // Keys in byte order.
  base::Json content = base::Json::object();
  content["files"] = listOrNull(files);
  content["scope"] = "global";
  return answer(execution, content);
}

toolapi::Spec memorySearchTool::Spec() const {
  return {.Name = "memory_search",
          .Description = "搜索全公司共享的 MEMORY.md、rollout summaries 和记忆 Skill。搜索不会增加使用次数。",
          .Parameters = toolapi::objectSchema(
              base::AnyJson{{"query", property("string", "主题、决定、偏好或关键词。")},
                            {"path", property("string", "可选的安全相对文件或目录路径。")},
                            {"limit", bounded(property("integer"), 1, 20)}},
              {"query"}),
          .PermissionMode = std::string(toolapi::kPermissionReadonly)};
}

base::Result<domain::ToolResult> memorySearchTool::Execute(const base::Context& ctx,
                                                           const toolapi::Execution& execution) const {
  const auto& arguments = execution.Call.Arguments;
  const int64_t limit = toolapi::integerArg(arguments, "limit");
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<Manager> manager, alive(manager_));
  // A limit outside 1 to 20 goes on as 0, not as the nearest bound: 50 becomes 0. The check is
  // made on the 64-bit value, so a huge number cannot wrap into the range when narrowed to int.
  VELMAR_ASSIGN_OR_RETURN(std::vector<extensions::MemoryInspectionMatch> matches,
                          manager->SearchMemoryFiles(ctx, toolapi::stringArg(arguments, "query"),
                                                     toolapi::stringArg(arguments, "path"),
                                                     limit < 1 || limit > 20 ? 0 : static_cast<int>(limit)));
  base::Json content = base::Json::object();
  content["matches"] = listOrNull(matches);
  content["notice"] = kSearchNotice;
  return answer(execution, content);
}

toolapi::Spec memoryReadTool::Spec() const {
  return {.Name = "memory_read",
          .Description =
              "按安全相对路径和行范围读取全公司长期记忆文件，并返回可用于最终回答记账的 rollout 来源。",
          .Parameters = toolapi::objectSchema(
              base::AnyJson{{"path", property("string", "memory_list 或 memory_search 返回的相对路径。")},
                            {"line_start", bounded(property("integer"), 1)},
                            {"line_end", bounded(property("integer"), 1)}},
              {"path"}),
          .PermissionMode = std::string(toolapi::kPermissionReadonly)};
}

base::Result<domain::ToolResult> memoryReadTool::Execute(const base::Context& ctx,
                                                         const toolapi::Execution& execution) const {
  const auto& arguments = execution.Call.Arguments;
  const std::string path = toolapi::stringArg(arguments, "path");
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<Manager> manager, alive(manager_));
  VELMAR_ASSIGN_OR_RETURN(std::string text, manager->ReadMemoryFile(ctx, path));
  const std::vector<std::string_view> lines = base::Split(text, '\n');
  const int64_t count = static_cast<int64_t>(lines.size());
  int64_t start = toolapi::integerArg(arguments, "line_start");
  const int64_t end = toolapi::integerArg(arguments, "line_end");
  // A line_end of 0 or less, or past the file, falls back to the last line: with 50 lines, 80
  // gives 50.
  const int64_t last = end > 0 && end <= count ? end : count;
  if (start <= 0) start = 1;
  if (last < start || last - start >= kMaxReadLines) return base::Fail(std::string(kMemoryReadRangeError));

  std::string read;
  for (int64_t i = start - 1; i < last; ++i) {
    if (i > start - 1) read += '\n';
    read.append(lines[i]);
  }
  // The lookup takes the start line and the whole text, so the rest of the range has no influence
  // on the ids.
  const std::optional<std::vector<std::string>> ids = sourceIDsForLine(path, text, start);
  base::Json content = base::Json::object();
  content["citation"] = memoryCitation(path, start, last, ids.value_or(std::vector<std::string>{}));
  content["content"] = std::move(read);
  content["line_end"] = last;
  content["line_start"] = start;
  content["path"] = path;
  // Missing ids become null here but an empty list in the citation; a list that was found empty
  // stays a list, unlike in listOrNull.
  content["source_rollout_ids"] = ids ? base::Json(*ids) : base::Json(nullptr);
  return answer(execution, content);
}

// The names repeat those in the Spec methods; a tool added to Tools needs its name here too, or it
// stays disabled.
bool Manager::ToolEnabled(const base::Context&, const extensions::ContextRequest& request,
                          std::string_view tool_name) {
  return request.Settings.Company.LongMemory.Enabled &&
         (tool_name == "memory_list" || tool_name == "memory_search" || tool_name == "memory_read");
}

toolapi::ToolList Manager::Tools() {
  // weak_from_this gives an empty pointer unless a shared_ptr already owns the manager; tools made
  // before that would fail in alive.
  std::weak_ptr<Manager> self = weak_from_this();
  return {std::make_shared<memoryListTool>(self), std::make_shared<memorySearchTool>(self),
          std::make_shared<memoryReadTool>(self)};
}

}  // namespace velmar::longmemory
