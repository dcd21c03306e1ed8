// The contributor interfaces of the extension registry: services built into the program that add to
// every agent run without the run engine knowing them.
//
// A contributor implements Contributor and any subset of the capability interfaces below (each
// derives virtually from Contributor, so one object offers several). The registry asks, for each
// capability, every registered contributor that implements it, in registration order.
//
// Thread-safety: a contributor must accept concurrent calls from several runs; a stream filter is
// used by the one model call it was made for, from one task.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/domain/run.h"
#include "internal/domain/settings.h"
#include "internal/resources/skill_entry.h"
#include "internal/toolapi/registry.h"

namespace velmar::extensions {

// The records of the memory capabilities (memory_records.h).
struct MemoryInspectionOverview;
struct MemoryInspectionFile;
struct MemoryInspectionMatch;
struct MemoryExtractionStart;
struct MemoryAgentSession;

// What a run asks its contributors about. Settings is the run's settings snapshot, or the default
// settings when the run has none.
struct ContextRequest {
  domain::Conversation Conversation;
  domain::AgentConfig Agent;
  domain::Settings Settings;
};

struct AssistantStreamRequest {
  domain::Conversation Conversation;
  domain::AgentConfig Agent;
  domain::Run Run;
  domain::Settings Settings;
};

struct AssistantResponseRequest {
  domain::Conversation Conversation;
  domain::AgentConfig Agent;
  domain::Run Run;
  domain::Settings Settings;
  std::string Text;
  bool Final = false;  // true for a run's final answer, false for a message that carries tool calls
};

// One named block of context for the model.
struct ContextContribution {
  std::string Name;
  std::string Text;

  bool operator==(const ContextContribution&) const = default;
};

class Contributor {
 public:
  virtual ~Contributor() = default;
  // A stable, non-blank identifier.
  virtual std::string ID() const = 0;
};

// Rewrites an assistant message's text before it is stored.
class AssistantResponseProcessor : public virtual Contributor {
 public:
  virtual base::Result<std::string> ProcessAssistantResponse(const base::Context& ctx,
                                                             const AssistantResponseRequest& request) = 0;
};

// Filters the answer text of one model call as it streams: every delta goes through Push, which
// returns what to pass on now (it may hold back a partial tag); Finish, called once when the stream
// ends, returns what is still held back.
class AssistantStreamFilter {
 public:
  virtual ~AssistantStreamFilter() = default;
  virtual std::string Push(std::string_view text) = 0;
  virtual std::string Finish() = 0;
};

class AssistantStreamContributor : public virtual Contributor {
 public:
  // A filter for one model call, or null for none.
  virtual std::unique_ptr<AssistantStreamFilter> NewAssistantStreamFilter(const AssistantStreamRequest& request) = 0;
};

// Context blocks assembled for each run.
class ContextContributor : public virtual Contributor {
 public:
  virtual base::Result<std::vector<ContextContribution>> ContributeContext(const base::Context& ctx,
                                                                           const ContextRequest& request) = 0;
};

// Blocks of the agent's thread context, built once and carried from run to run.
class ThreadContextContributor : public virtual Contributor {
 public:
  virtual base::Result<std::vector<ContextContribution>> ContributeThreadContext(const base::Context& ctx,
                                                                                 const ContextRequest& request) = 0;
};

class SkillContributor : public virtual Contributor {
 public:
  virtual base::Result<std::vector<resources::SkillEntry>> ContributeSkills(const base::Context& ctx,
                                                                            const ContextRequest& request) = 0;
};

// Tools that join the tool registry at start-up; ToolEnabled then decides, run by run, which of
// them the agent gets.
class ToolContributor : public virtual Contributor {
 public:
  virtual bool ToolEnabled(const base::Context& ctx, const ContextRequest& request, std::string_view tool_name) = 0;
  virtual toolapi::ToolList Tools() = 0;
};

// Background work started near the end of start-up and stopped at shutdown.
class ServiceContributor : public virtual Contributor {
 public:
  virtual void Start(const base::Context& ctx) = 0;
  virtual base::Status Close() = 0;
};

// The memory endpoints' view of long-term memory.
class MemoryInspectionContributor : public virtual Contributor {
 public:
  virtual base::Result<MemoryInspectionOverview> InspectMemory(const base::Context& ctx) = 0;
  virtual base::Result<std::vector<MemoryInspectionFile>> ListMemoryFiles(const base::Context& ctx) = 0;
  virtual base::Result<std::string> ReadMemoryFile(const base::Context& ctx, std::string_view path) = 0;
  // path, when not empty, limits the search to that file or the files below that folder.
  virtual base::Result<std::vector<MemoryInspectionMatch>> SearchMemoryFiles(const base::Context& ctx,
                                                                             std::string_view query,
                                                                             std::string_view path, int limit) = 0;
};

class MemoryExtractionContributor : public virtual Contributor {
 public:
  virtual base::Result<MemoryExtractionStart> StartMemoryExtraction(const base::Context& ctx) = 0;
};

class MemoryAgentInspectionContributor : public virtual Contributor {
 public:
  virtual base::Result<MemoryAgentSession> InspectMemoryAgentSession(const base::Context& ctx) = 0;
};

}  // namespace velmar::extensions
