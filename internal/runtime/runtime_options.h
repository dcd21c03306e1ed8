// What the run engine (runtime.h) is built from: its collaborators, its limits and its seams, all
// given to its constructor in one RuntimeOptions record. The engine never changes them afterwards;
// the two things that do change while the program runs, the tool registry and the model defaults,
// are only the first values here and are replaced through the engine's own methods.
//
// Ownership: every shared_ptr member may be shared with other services; Observer, Catalog, Clock and
// SkillEnvironment are borrowed and must outlive the engine. Start-up fills every store view from
// its one state store (RuntimeStores::Of); a test may put a fake of one view in its place.
//
// Thread-safety: plain values; the engine reads its copy from every run at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/base/clock.h"
#include "internal/base/time.h"
#include "internal/events/publisher.h"
#include "internal/extensions/registry.h"
#include "internal/llm/model.h"
#include "internal/logging/logger.h"
#include "internal/modelcatalog/context_window.h"
#include "internal/observability/service.h"
#include "internal/permissions/service.h"
#include "internal/resources/skill_roots.h"
#include "internal/runcontract/agent_inbox.h"
#include "internal/runcontract/run_hooks.h"
#include "internal/runtime/context_manager.h"
#include "internal/runtime/message_measure.h"
#include "internal/runtime/model_retry.h"
#include "internal/toolapi/registry.h"

namespace velmar::store {
class ContextCompactionStore;
class ConversationStore;
class EmployeeStore;
class MailboxStore;
class RunStore;
class SettingsReader;
class Store;
class TeamTaskStore;
class TurnHistoryStore;
class TurnStore;
}  // namespace velmar::store

namespace velmar::runtime {

// The views of the state store that runs read and write. Without any one of them the engine has no
// store: runs fail with ErrMissingRuntimeDependency.
struct RuntimeStores {
  std::shared_ptr<store::SettingsReader> Settings;                    // each run's frozen settings
  std::shared_ptr<store::ConversationStore> Conversations;            // conversations and their messages
  std::shared_ptr<store::TurnStore> Turns;                            // the turn each run serves
  std::shared_ptr<store::RunStore> Runs;                              // the run records
  std::shared_ptr<store::TurnHistoryStore> TurnHistory;               // the clearing of a sensitive message
  std::shared_ptr<store::ContextCompactionStore> ContextCompactions;  // the agents' compacted histories
  std::shared_ptr<store::MailboxStore> Mailbox;                       // the read claims of read_messages
  std::shared_ptr<store::EmployeeStore> Employees;                    // participants' configurations
  std::shared_ptr<store::TeamTaskStore> TeamTasks;                    // the board summary of the context

  bool Complete() const {
    return Settings && Conversations && Turns && Runs && TurnHistory && ContextCompactions && Mailbox &&
           Employees && TeamTasks;
  }

  // Every view from one store value that implements them all (start-up's state store).
  template <class Store>
  static RuntimeStores Of(const std::shared_ptr<Store>& store) {
    return {.Settings = store,
            .Conversations = store,
            .Turns = store,
            .Runs = store,
            .TurnHistory = store,
            .ContextCompactions = store,
            .Mailbox = store,
            .Employees = store,
            .TeamTasks = store};
  }
};

// Run limits; 0 or less means none (for MaxModelRetries: 0 means 4, less than 0 none).
struct Limits {
  int MaxIterations = 0;      // model calls of one run
  int MaxToolCalls = 0;       // tool calls of one run
  base::Duration Timeout{0};  // the whole run, permission waits included
  int MaxModelRetries = 0;    // retries of a failed model call
};

// A uniformly random duration in [lower, upper], both included; lower when lower >= upper.
base::Duration randomModelRetryJitter(base::Duration lower, base::Duration upper);

// The time-outs and the retry pause of a model call.
struct ModelTurnOptions {
  // No chunk within this long fails the attempt with ErrModelStreamIdle (retried); 0 or less: none.
  base::Duration StreamIdleTimeout = std::chrono::seconds(45);
  // How long to wait after "done" for a usage chunk that follows it.
  base::Duration FinalUsageWait = std::chrono::milliseconds(500);
  // Draws the pause before a retry from [pause / 2, pause] (pause 4 s, doubled per attempt, at most
  // 30 s).
  runtime::RetryJitter RetryJitter = randomModelRetryJitter;
};

// The fallback "provider/model" and reasoning effort of agents that name none of their own.
struct ModelDefaults {
  std::string Model;
  std::string ReasoningEffort;
};

struct RuntimeOptions {
  // ---- Collaborators ----

  observability::Service* Observer = nullptr;  // spans; null records nothing
  std::shared_ptr<llm::Client> LLM;            // required
  // The first tool set; Runtime::ReplaceTools replaces it later.
  std::shared_ptr<const toolapi::Registry> Tools;
  RuntimeStores Stores;                                      // required
  std::shared_ptr<events::Publisher> Events;                 // live fan-out; null publishes nothing live
  std::shared_ptr<events::LivePublisher> LiveEvents;         // never kept (tool images); may be null
  std::shared_ptr<events::ReplayStore> EventLog;             // the stored event log (the store)
  std::shared_ptr<runcontract::AssistantOutbound> Outbound;  // may be null
  std::shared_ptr<runcontract::AgentInbox> Inbox;            // may be null: no drains
  std::shared_ptr<runcontract::RunNoticeSink> Notices;       // may be null
  // Null means a DefaultContextManager.
  std::shared_ptr<runtime::ContextManager> ContextManager;
  std::shared_ptr<extensions::Registry> Extensions;  // may be null
  // Asked when a call needs the user's consent; null refuses such calls with "缺少权限服务".
  std::shared_ptr<permissions::Service> Permissions;

  // ---- Limits and defaults ----

  runtime::Limits Limits;
  int64_t ContextWindow = 0;  // a fixed window for every model; 0 looks it up per model
  // The first fallback model and effort; Runtime::SetModelDefaults replaces them later.
  runtime::ModelDefaults ModelDefaults;

  // ---- Seams (defaults serve production) ----

  // Where every stamp, lapse, time-out, idle limit and retry pause of a run is read and waited
  // for; null means base::SystemClock(). Borrowed: it must outlive the engine.
  const base::Clock* Clock = nullptr;
  ModelTurnOptions ModelTurn;
  // Where context windows are looked up; null means modelcatalog::DefaultCatalog().
  modelcatalog::ContextWindowCatalog* Catalog = nullptr;
  // The token estimate and plain text with which internal agents compact their context
  // (compactionMessageMeasure); without them an internal agent never compacts.
  MessageMeasure InternalContextMeasure;
  // Where skills are discovered; null means resources::OsSkillEnvironment().
  const resources::SkillEnvironment* SkillEnvironment = nullptr;
  // The logger runs derive theirs from; absent means logging::Default() at each run.
  std::optional<logging::Logger> Logger;
};

}  // namespace velmar::runtime
