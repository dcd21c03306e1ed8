// The contract between the run engine and every capability an agent can call.
//
// This package is what tools and their callers share: this interface, the spec, the registry, the
// execution record, the readers of call arguments and the shapes of results, and the permission
// model of calls. It builds on base, domain and resources alone, so the run engine, MCP and the
// extensions call tools without linking what any one tool works with.
//
// Tools live in many places (the built-in families under internal/tools: files, shell, web, team,
// messaging and skills; the board, reminders, memory, devices, the business circle, MCP servers and
// plugins elsewhere); each implements Tool and takes the services it uses when it is constructed.
//
// Errors: Execute answers a refusal the model can correct (an edit that does not match, a time-out,
// a non-zero exit status) as a result with IsError set, and a failure of the system (a cancelled
// context, the sandbox, a file system or settings error) as an error, which the run engine turns
// into an error result carrying the error's text. A call in "default" mode that needs resources
// beyond its grants fails with a permission request naming them; the run engine asks the user and,
// once approved, calls Execute again with those resources granted.
//
// Thread-safety: one tool serves the calls of a batch at once (one task per call), so Execute and
// Spec may be called from any number of threads and a tool keeps no per-call state.
#pragma once

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"
#include "internal/toolapi/tool_description.h"

namespace velmar::toolapi {

struct Execution;

class Tool {
 public:
  virtual ~Tool() = default;

  // Performs one call. The result's ToolCallID and Name are those of execution.Call.
  virtual base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                                   const Execution& execution) const = 0;

  // Describes the tool. Called whenever a registry is built or listed, so it is cheap, and its Name
  // never changes.
  virtual toolapi::Spec Spec() const = 0;
};

}  // namespace velmar::toolapi
