// The internal agent contract: a short, self-contained model-and-tool loop that a subsystem (long-
// term memory's consolidation) runs without a conversation, a run record, a permission wait, an
// inbox or a stored event. The caller gives the prompts, the model, the limits and the exact tools;
// the runner drives the model until it answers without tool calls and reports its progress only
// through the request's Observe callback. The run engine implements InternalAgentRunner.
//
// Thread-safety: plain values. A runner accepts several runs at once; each runs in its caller's
// task, and Observe is called synchronously from that task, never concurrently for one run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/json_value.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/toolapi/tool.h"

namespace velmar::extensions {

// Event types, in the order in which they can occur.
inline constexpr std::string_view kInternalAgentStarted = "agent.started";
inline constexpr std::string_view kInternalSystemMessage = "system.message";
inline constexpr std::string_view kInternalUserMessage = "user.message";
inline constexpr std::string_view kInternalContextCompacted = "context.compacted";
inline constexpr std::string_view kInternalAssistantMessage = "assistant.message";
inline constexpr std::string_view kInternalToolStarted = "tool.started";
inline constexpr std::string_view kInternalToolCompleted = "tool.completed";
inline constexpr std::string_view kInternalAgentCompleted = "agent.completed";
inline constexpr std::string_view kInternalAgentFailed = "agent.failed";

struct InternalAgentEvent {
  std::string Type;
  int64_t Iteration = 0;
  std::string Text;
  std::string ToolCallID;
  std::string ToolName;
  std::map<std::string, base::JsonValue> Arguments;  // the tool call's arguments
  bool IsError = false;
  base::Time CreatedAt;  // stamped when the event is delivered

  bool operator==(const InternalAgentEvent&) const = default;
};

constexpr auto JsonFields(std::type_identity<InternalAgentEvent>) {
  using base::JsonField;
  using enum base::Omit;
  using E = InternalAgentEvent;
  return std::tuple{JsonField("type", &E::Type),
                    JsonField("iteration", &E::Iteration, kEmpty),
                    JsonField("text", &E::Text, kEmpty),
                    JsonField("toolCallId", &E::ToolCallID, kEmpty),
                    JsonField("toolName", &E::ToolName, kEmpty),
                    JsonField("arguments", &E::Arguments, kEmpty),
                    JsonField("isError", &E::IsError, kEmpty),
                    JsonField("createdAt", &E::CreatedAt)};
}

struct InternalAgentRequest {
  // What the run is for: its observability purpose, and the agent ID "internal:" + the trimmed
  // purpose that tools see.
  std::string Purpose;
  std::string WorkspacePath;  // every tool call's workspace
  std::string SystemPrompt;   // may be empty
  std::string Prompt;         // the first user message; may be empty
  std::string Model;          // "provider/model"; blank: the runner's default model
  std::string ReasoningEffort;
  base::Duration Timeout{0};  // positive: a deadline for the whole run
  int MaxIterations = 0;      // positive: the most iterations that may start
  int MaxModelRetries = 0;    // retries of a failed model attempt: 0 means 4, negative none
  bool AutoCompact = false;   // consider compaction at the start of every iteration
  int KeepRecentModelCalls = 0;  // model calls compaction keeps verbatim; 0 or less: 10
  int64_t ContextWindow = 0;     // tokens compaction measures against; 0 or less: 128000
  std::vector<std::shared_ptr<const toolapi::Tool>> Tools;  // the only tools offered; null entries skipped
  std::function<void(const InternalAgentEvent&)> Observe;  // may be empty; an exception it throws is dropped
};

struct InternalAgentResult {
  std::string Text;        // the trimmed final answer; empty unless the run completed
  int Iterations = 0;      // the last iteration that started, from 1
  int ToolCalls = 0;       // calls the model asked for, rejected ones included
  int Compactions = 0;     // times compaction replaced the context

  bool operator==(const InternalAgentResult&) const = default;
};

// A finished internal run: its result (the counters so far when it failed) and how it ended.
struct InternalAgentRun {
  InternalAgentResult Result;
  base::Status Status;
};

class InternalAgentRunner {
 public:
  virtual ~InternalAgentRunner() = default;
  // Runs to the end in the caller's task. Errors: "missing runtime dependency" without a model
  // client; "内部 Agent 工具名称不能为空" and "内部 Agent 工具重复: NAME" before any event;
  // "max iterations reached"; the model's error after its retries; the context's error;
  // `内部 Agent 请求了未授权工具 "NAME"` for a call outside the request's tools.
  virtual InternalAgentRun RunInternalAgent(const base::Context& ctx, const InternalAgentRequest& request) = 0;

 protected:
  InternalAgentRunner() = default;
  InternalAgentRunner(const InternalAgentRunner&) = default;
  InternalAgentRunner& operator=(const InternalAgentRunner&) = default;
};

}  // namespace velmar::extensions
