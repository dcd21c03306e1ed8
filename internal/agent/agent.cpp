/*
 * Implements the agent's operations on one mutex, one condition variable and a busy flag. Every
 * operation but Run goes through WhenIdle, which waits until no run is in progress and then does
 * its work under the mutex. BeginRun sets the flag and returns a RunEnd; calling that leads to
 * FinishRun, destroying it uncalled leads to ReleaseRun, and both clear the flag and wake the
 * waiters. ensureHistory reloads the messages of a synced agent after a run has taken them.
 */
#include "internal/agent/agent.h"

#include <utility>

#include "internal/base/clock.h"

namespace velmar::agent {

RunEnd& RunEnd::operator=(RunEnd&& other) noexcept {
  if (this != &other) {
    // A run still held by the target is released before the new one is adopted; otherwise its
    // agent would stay busy for good.
    if (agent_) agent_->ReleaseRun();
    agent_ = std::move(other.agent_);
  }
  return *this;
}

RunEnd::~RunEnd() {
  if (agent_) agent_->ReleaseRun();
}

void RunEnd::operator()(std::vector<domain::Message> messages, std::vector<domain::Message> thread_context,
                        bool thread_context_initialized) {
  if (!agent_) return;
  // Emptying agent_ first makes a second call and the destructor do nothing. The pointer taken out
  // keeps the agent alive until FinishRun returns.
  std::exchange(agent_, nullptr)
      ->FinishRun(std::move(messages), std::move(thread_context), thread_context_initialized);
}

std::shared_ptr<Agent> Agent::New(Runner* runner, domain::Conversation conversation,
                                  domain::AgentConfig config, std::vector<domain::Message> messages,
                                  const base::Clock* clock) {
  return std::make_shared<Agent>(Passkey{}, runner, std::move(conversation), std::move(config),
                                 std::move(messages), clock);
}

Agent::Agent(Passkey, Runner* runner, domain::Conversation conversation, domain::AgentConfig config,
             std::vector<domain::Message> messages, const base::Clock* clock)
    : runner_(runner),
      clock_(clock != nullptr ? clock : &base::SystemClock()),
      conversation_(std::move(conversation)),
      config_(std::move(config)),
      messages_(std::move(messages)) {}

template <class Work>
base::Status Agent::WhenIdle(const base::Context& ctx, Work work) {
  // Registered before the lock is taken and released after it is let go: the wake-up itself takes
  // mu_, and it runs at once on this thread when ctx has already ended.
  auto wake = ctx.OnDone([this] {
    // Taking mu_ keeps the notification from falling between a waiter's check of the condition and
    // its going to sleep, where it would be lost.
    std::lock_guard lock(mu_);
    idle_.notify_all();
  });
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return !busy_ || ctx.Done(); });
  // Checked even when the agent is idle, so an ended context never gets its work done.
  if (auto err = ctx.Err()) return base::Fail(*err);
  return work();
}

base::Status Agent::ensureHistory(const base::Context& ctx) {
  if (history_loaded_) return base::Ok();
  // load_ is callable here, because only BeginRun clears history_loaded_, and only when load_ is
  // set. A failed load leaves the flag false, so the next operation that needs the history tries
  // again.
  VELMAR_ASSIGN_OR_RETURN(messages_, load_(ctx));
  history_loaded_ = true;
  return base::Ok();
}

base::Result<std::shared_ptr<Agent>> Agent::Fork(const base::Context& ctx) {
  std::shared_ptr<Agent> fork;
  VELMAR_TRY(WhenIdle(ctx, [&]() -> base::Status {
    VELMAR_TRY(ensureHistory(ctx));
    // The loader is not passed on, so the fork counts as never synced and keeps its own history
    // between runs.
    fork = New(runner_.load(), conversation_, config_, messages_, clock_);
    fork->thread_context_ = thread_context_;
    fork->thread_context_initialized_ = thread_context_initialized_;
    return base::Ok();
  }));
  return fork;
}

base::Status Agent::WithRunner(const base::Context& ctx, Runner* runner) {
  return WhenIdle(ctx, [&]() -> base::Status {
    runner_.store(runner);
    return base::Ok();
  });
}

base::Status Agent::AppendUserText(const base::Context& ctx, std::string_view message_id, std::string_view text) {
  return WhenIdle(ctx, [&]() -> base::Status {
    VELMAR_TRY(ensureHistory(ctx));
    domain::Message message;
    message.ID = std::string(message_id);
    message.ConversationID = conversation_.ID;
    message.AgentID = config_.ID;
    message.Role = std::string(domain::kRoleUser);
    message.Content = {{.Type = std::string(domain::kContentText), .Text = std::string(text)}};
    message.CreatedAt = clock_->Now().UTC();
    messages_.push_back(std::move(message));
    return base::Ok();
  });
}

base::Status Agent::Sync(const base::Context& ctx, const domain::Conversation& conversation,
                         const domain::AgentConfig& config, HistoryLoader load) {
  return WhenIdle(ctx, [&]() -> base::Status {
    // Loaded into a local first, so that a failure returns before any member has changed.
    VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Message> messages, load(ctx));
    conversation_ = conversation;
    config_ = config;
    messages_ = std::move(messages);
    load_ = std::move(load);
    history_loaded_ = true;
    return base::Ok();
  });
}

base::Result<AgentSnapshot> Agent::Snapshot(const base::Context& ctx) {
  AgentSnapshot snapshot;
  VELMAR_TRY(WhenIdle(ctx, [&]() -> base::Status {
    VELMAR_TRY(ensureHistory(ctx));
    snapshot = {.Conversation = conversation_, .Config = config_, .Messages = messages_};
    return base::Ok();
  }));
  return snapshot;
}

base::Result<domain::Run> Agent::Run(const base::Context& ctx, const RunInput& input) {
  Runner* runner = runner_.load();
  if (runner == nullptr) return base::Fail("missing agent runner");
  return runner->RunAgent(ctx, *this, input);
}

base::Result<RunStart> Agent::BeginRun(const base::Context& ctx) {
  RunStart start;
  VELMAR_TRY(WhenIdle(ctx, [&]() -> base::Status {
    VELMAR_TRY(ensureHistory(ctx));
    // Set only after the history is there: a failed load returns with the flag still clear.
    busy_ = true;
    start.Conversation = conversation_;
    start.Config = config_;
    if (load_) {
      // Nothing reads the history while the run holds the lock, and the store will have it after.
      start.Messages = std::exchange(messages_, {});
      history_loaded_ = false;
    } else {
      start.Messages = messages_;
    }
    start.ThreadContext = thread_context_;
    start.ThreadContextInitialized = thread_context_initialized_;
    return base::Ok();
  }));
  // Made after mu_ is released; busy_ already keeps other operations out.
  start.End = RunEnd(shared_from_this());
  return start;
}

void Agent::FinishRun(std::vector<domain::Message> messages, std::vector<domain::Message> thread_context,
                      bool thread_context_initialized) {
  std::lock_guard lock(mu_);
  // A synced agent drops the run's list and leaves history_loaded_ false, so the next reader goes
  // to the loader.
  if (!load_) messages_ = std::move(messages);
  thread_context_ = std::move(thread_context);
  thread_context_initialized_ = thread_context_initialized;
  busy_ = false;
  idle_.notify_all();
}

void Agent::ReleaseRun() {
  std::lock_guard lock(mu_);
  busy_ = false;
  idle_.notify_all();
}

}  // namespace velmar::agent
