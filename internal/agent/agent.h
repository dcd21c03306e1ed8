// Agent: the in-memory object of one agent of one conversation, which every run of that agent works
// on. It carries the agent's effective configuration, its message history as last loaded from the
// store (plus what a run hands back), and the extension thread context that the context manager
// builds once and carries over from run to run.
//
// A synced agent does not keep its history between runs: the store holds it, and a company of
// long-lived agents would otherwise keep every history in memory twice. BeginRun hands the loaded
// history to the run, and the next operation that needs it loads it again with the loader of the
// last Sync. An agent that was never synced (New with messages, a fork) keeps what it has.
//
// The run lock: one agent runs one run at a time. BeginRun takes the lock and hands out copies of
// the agent's state together with a RunEnd; the lock stays held until that RunEnd is called, which
// may happen on another thread than BeginRun. Every other operation but Run takes the same lock for
// a moment, so while a run is in progress it waits until the run has ended. Every wait ends early,
// with the context's error and the agent unchanged, when the caller's context ends.
//
// Lock order: an agent's lock first, then the session manager's. A run holds its agent's lock and
// may delete sessions; nothing may wait for an agent's lock while holding the manager's.
//
// Ownership: agents live in shared_ptr (New, Fork). The session manager owns the agents of its
// sessions and hands out the shared object; a forked agent belongs to its caller. The runner and the
// clock are not owned: whoever sets them keeps them alive while the agent may run.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"

namespace velmar::agent {

class Agent;

// What starts a run of an agent (the run engine's own run input carries more).
struct RunInput {
  domain::ID RunID;  // empty lets the run engine make one
  domain::ID TurnID;
  domain::ID TriggerMessageID;  // the message that started the turn
  std::string ToolPermissionMode;  // as the caller gave it; the run engine normalises it
};

// What Run delegates to: the run engine. RunAgent begins the run with BeginRun, calls the RunEnd on
// every way out, and returns the run record in its final state, or the error that ended the run.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual base::Result<domain::Run> RunAgent(const base::Context& ctx, Agent& agent, const RunInput& input) = 0;
};

// Copies of an agent's conversation, configuration and history.
struct AgentSnapshot {
  domain::Conversation Conversation;
  domain::AgentConfig Config;
  std::vector<domain::Message> Messages;
};

// Ends the run that BeginRun began: hands the run's history and thread context back to the agent
// and releases its lock. Call it exactly once on every way out of the run, failures and
// cancellation included; a second call does nothing. A RunEnd destroyed without having been called
// releases the lock and leaves the agent as BeginRun found it. Move-only.
class RunEnd {
 public:
  RunEnd() = default;
  RunEnd(RunEnd&& other) noexcept = default;
  RunEnd& operator=(RunEnd&& other) noexcept;
  ~RunEnd();

  // Stores copies of both lists and the flag in the agent, then releases its lock; a synced agent
  // keeps only the thread context and its flag, since its history is in the store.
  void operator()(std::vector<domain::Message> messages, std::vector<domain::Message> thread_context,
                  bool thread_context_initialized);

 private:
  friend class Agent;
  explicit RunEnd(std::shared_ptr<Agent> agent) : agent_(std::move(agent)) {}
  std::shared_ptr<Agent> agent_;  // null once the run has ended
};

// What a run begins with: copies of the agent's state and the end of the run.
struct RunStart {
  domain::Conversation Conversation;
  domain::AgentConfig Config;
  std::vector<domain::Message> Messages;
  std::vector<domain::Message> ThreadContext;
  bool ThreadContextInitialized = false;
  RunEnd End;
};

class Agent : public std::enable_shared_from_this<Agent> {
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  // A new idle agent with an empty, uninitialised thread context. runner may be null; clock stamps
  // what the agent adds itself (null: base::SystemClock()).
  static std::shared_ptr<Agent> New(Runner* runner, domain::Conversation conversation,
                                    domain::AgentConfig config, std::vector<domain::Message> messages,
                                    const base::Clock* clock = nullptr);
  Agent(Passkey, Runner* runner, domain::Conversation conversation, domain::AgentConfig config,
        std::vector<domain::Message> messages, const base::Clock* clock);
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // A new, idle agent with the same runner and clock, copies of the conversation, configuration,
  // history and thread context, and the same initialised flag. It belongs to the caller and is in no
  // session.
  base::Result<std::shared_ptr<Agent>> Fork(const base::Context& ctx);

  // Replaces the runner (null allowed).
  base::Status WithRunner(const base::Context& ctx, Runner* runner);

  // Appends a user message with one text block to the history in memory; nothing is stored. It
  // carries the given ID, the conversation's ID, the configuration's ID as agent and the clock's
  // current time in UTC.
  base::Status AppendUserText(const base::Context& ctx, std::string_view message_id, std::string_view text);

  // Produces the agent's history; called by Sync under the agent's lock.
  using HistoryLoader = std::function<base::Result<std::vector<domain::Message>>(const base::Context&)>;

  // Refreshes the agent at the start of a run: once no run is in progress, replaces the conversation
  // and configuration and sets the history to what load returns. load runs under the agent's lock,
  // so the history it reads from the store is complete (no run of this agent is adding to it) and no
  // other Sync of this agent runs beside it. The thread context and its flag stay. A failure of load
  // is returned and leaves the agent unchanged. load is kept for loading the history again after a
  // run (see above), so it must stay valid as long as the agent.
  base::Status Sync(const base::Context& ctx, const domain::Conversation& conversation,
                    const domain::AgentConfig& config, HistoryLoader load);

  base::Result<AgentSnapshot> Snapshot(const base::Context& ctx);

  // Delegates to the runner's RunAgent with this agent and input, without taking the lock itself.
  // Without a runner: "missing agent runner".
  base::Result<domain::Run> Run(const base::Context& ctx, const RunInput& input);

  // Takes the run lock (waiting while another run holds it) and returns copies of the agent's state
  // with the RunEnd that releases it. A synced agent whose history was handed to an earlier run loads
  // it first; a failure of that load is returned with the lock released.
  base::Result<RunStart> BeginRun(const base::Context& ctx);

 private:
  friend class RunEnd;

  // Runs work under mu_ once the agent is idle, or fails with ctx's error when ctx ends first.
  template <class Work>
  base::Status WhenIdle(const base::Context& ctx, Work work);
  // Under mu_: loads the history again when a run took it.
  base::Status ensureHistory(const base::Context& ctx);
  void FinishRun(std::vector<domain::Message> messages, std::vector<domain::Message> thread_context,
                 bool thread_context_initialized);
  void ReleaseRun();

  std::atomic<Runner*> runner_;  // read by Run without the lock; written under it by WithRunner
  const base::Clock* clock_;     // never null

  // Guards busy_ and the state below; held only for memory work and for Sync's load.
  std::mutex mu_;
  // Signalled when busy_ clears and when a waiter's context ends.
  std::condition_variable idle_;
  // The run lock: set from BeginRun until its RunEnd. A flag rather than a mutex because a run may
  // end on another thread than it began.
  bool busy_ = false;
  domain::Conversation conversation_;
  domain::AgentConfig config_;
  std::vector<domain::Message> messages_;
  HistoryLoader load_;          // the last Sync's; empty for an agent never synced
  bool history_loaded_ = true;  // false once a run took the history of a synced agent
  std::vector<domain::Message> thread_context_;
  bool thread_context_initialized_ = false;
};

}  // namespace velmar::agent
