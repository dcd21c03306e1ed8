#include "internal/runtracking/run_tracker.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/domain/event.h"
#include "internal/gateway/ids.h"
#include "internal/observability/trace_context.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_store.h"

namespace velmar::runtracking {
namespace {

// Runs fn when the scope ends, however it ends.
template <class F>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(F fn) : fn_(std::move(fn)) {}
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;
  ~AtScopeEnd() { fn_(); }

 private:
  F fn_;
};

}  // namespace

std::shared_ptr<RunTracker> RunTracker::New(RunTrackerDeps deps) {
  return std::shared_ptr<RunTracker>(new RunTracker(std::move(deps)));
}

gateway::StartRunHook RunTracker::StartRunHook() {
  return [weak = weak_from_this()](const domain::ID& run_id, const runcontract::RunInput& input) {
    if (auto self = weak.lock()) self->StartTrackedRun(run_id, input);
  };
}

gateway::RunEndedHook RunTracker::RunEndedHook() {
  return [weak = weak_from_this()](const base::Context& ctx, const domain::ID& run_id) {
    auto self = weak.lock();
    return !self || self->waitUntilEnded(ctx, run_id);
  };
}

bool RunTracker::waitUntilEnded(const base::Context& ctx, std::string_view id) {
  // Registered before the lock is taken: it runs at once, on this thread, when ctx has ended.
  const base::Context::Registration bounded = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    workers_ended_.notify_all();
  });
  std::unique_lock lock(mu_);
  workers_ended_.wait(lock, [&] { return !run_cancels_.contains(id) || ctx.Done(); });
  return !run_cancels_.contains(id);
}

void RunTracker::SetLifecycleContext(base::Context ctx) {
  std::lock_guard lock(mu_);
  lifecycle_ = std::move(ctx);
}

bool RunTracker::acceptingLocked() const { return !shutting_down_ && !lifecycle_.Done(); }

bool RunTracker::StartManagedRun(const domain::ID& id, std::string_view traceparent, Job job) {
  base::Context ctx;
  base::CancelFunc cancel;
  {
    std::lock_guard lock(mu_);
    if (!acceptingLocked() || run_cancels_.contains(id)) return false;
    std::tie(ctx, cancel) = base::WithCancel(lifecycle_);
    run_cancels_.emplace(id, cancel);
    if (run_workers_++ == 0) idle_memory_.Busy();
  }
  // Spans the job opens join the trace of the request that caused it.
  ctx = observability::ContextWithTraceparent(ctx, traceparent);
  try {
    // Under mu_, so that the job cannot end (endJob takes mu_) before its thread is registered.
    std::lock_guard lock(mu_);
    job_threads_.emplace(id, std::jthread([self = shared_from_this(), id, ctx, cancel, job = std::move(job)] {
                           AtScopeEnd end([&] { self->endJob(id, cancel); });
                           job(ctx);
                         }));
  } catch (const std::system_error&) {
    endJob(id, cancel);
    return false;
  }
  joinEndedThreads();
  return true;
}

void RunTracker::joinEndedThreads() {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(mu_);
    ended.swap(ended_threads_);
  }
  for (std::jthread& thread : ended) thread.join();
}

RunTracker::~RunTracker() {
  // Every job holds the tracker, so when it goes each job has ended and only its thread's last
  // steps remain: the others are joined as the list goes. The job whose release destroys the
  // tracker runs this on its own thread, which cannot join itself; detached, it only returns,
  // touching nothing of the tracker.
  for (std::jthread& thread : ended_threads_) {
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
  }
}

void RunTracker::endJob(const domain::ID& id, const base::CancelFunc& cancel) {
  cancel();
  clearRunCancel(id);
  {
    std::lock_guard lock(mu_);
    if (--run_workers_ == 0) idle_memory_.Idle();
  }
  workers_ended_.notify_all();
}

void RunTracker::StartTrackedRun(const domain::ID& run_id, const runcontract::RunInput& input) {
  if (!deps_.Engine) return;
  runcontract::RunInput own = input;
  if (own.RunID.empty()) own.RunID = run_id;
  const domain::ID id = own.RunID;
  const std::string traceparent = own.TraceOrigin.Traceparent;
  // A refusal leaves the run "queued"; the next start-up cancels it.
  (void)StartManagedRun(id, traceparent,
                        [this, own = std::move(own)](const base::Context& ctx) { runTrackedJob(ctx, own); });
}

void RunTracker::runTrackedJob(const base::Context& ctx, const runcontract::RunInput& input) {
  // Whatever the outcome, the agent's queue moves on once the run has been finished.
  AtScopeEnd hand_on([&] { WakeNextTurnWhileRunning(input.ConversationID, input.AgentID); });
  auto ran = deps_.Engine->Run(ctx, input);
  if (!ran) {
    (void)FinishUnstartedRun(base::Context::Background(), input.RunID, ran.error());
    return;
  }
  if (ran->Status == domain::kRunCompleted) pushSpeech(ran->ID);
}

void RunTracker::pushSpeech(const domain::ID& run_id) {
  if (!deps_.SpeechPush) return;
  // A job of its own, so that the next turn starts while the speech is made, and so that the
  // shutdown wait cancels and awaits it before the store it reads goes. A refusal (the tracker is
  // stopping) simply leaves the run unspoken.
  (void)StartManagedRun(std::string(kSpeechPushJobPrefix) + run_id, "",
                        [this, run_id](const base::Context& ctx) { (void)deps_.SpeechPush(ctx, run_id); });
}

base::Status RunTracker::FinishUnstartedRun(const base::Context& ctx, std::string_view run_id,
                                            const base::Error& err) {
  VELMAR_ASSIGN_OR_RETURN(domain::Run run, deps_.Runs->GetRun(ctx, run_id));
  if (domain::RunStatusFinal(run.Status)) return base::Ok();

  const bool cancelled = base::Is(err, base::kCanceled);
  run.Status = std::string(cancelled ? domain::kRunCancelled : domain::kRunFailed);
  run.FinishedAt = clock_.Now().UTC();
  run.Error = std::string(cancelled ? kRunCancelledPrefix : kRunFailedPrefix) + err.Text();
  VELMAR_TRY(deps_.Runs->UpdateRun(ctx, run));
  if (!run.TurnID.empty()) {
    VELMAR_ASSIGN_OR_RETURN(domain::ConversationTurn turn, deps_.Turns->GetConversationTurn(ctx, run.TurnID));
    turn.Status = run.Status;
    turn.FinishedAt = run.FinishedAt;
    turn.Error = run.Error;
    VELMAR_TRY(deps_.Turns->UpdateConversationTurn(ctx, turn));
  }

  const domain::Event event{
      .ID = domain::NewID(gateway::kEventIDPrefix),
      .Type = std::string(cancelled ? domain::kEventRunCancelled : domain::kEventRunFailed),
      .RunID = run.ID,
      .ConversationID = run.ConversationID,
      .Payload = base::AnyJson{{"error", err.Text()}},
      .CreatedAt = clock_.Now().UTC()};
  VELMAR_TRY(deps_.Runs->AppendEvent(ctx, event));
  if (!deps_.Events) return base::Ok();
  return deps_.Events->Publish(ctx, event);
}

void RunTracker::WakeNextTurnWhileRunning(std::string_view conversation_id, std::string_view agent_id) {
  {
    std::lock_guard lock(mu_);
    if (!acceptingLocked()) return;
  }
  if (gateway_) (void)gateway_->StartNextTurn(base::Context::Background(), conversation_id, agent_id);
}

base::CancelFunc RunTracker::GetRunCancel(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = run_cancels_.find(id);
  return it == run_cancels_.end() ? base::CancelFunc() : it->second;
}

void RunTracker::clearRunCancel(std::string_view id) {
  std::lock_guard lock(mu_);
  if (auto it = run_cancels_.find(id); it != run_cancels_.end()) run_cancels_.erase(it);
  // In the same step: once the ID is free a new job may take it, and its thread must not meet
  // this one's entry still in job_threads_.
  if (auto it = job_threads_.find(id); it != job_threads_.end()) {
    ended_threads_.push_back(std::move(it->second));
    job_threads_.erase(it);
  }
}

base::Status RunTracker::ShutdownTrackedRuns(const base::Context& ctx) {
  std::vector<base::CancelFunc> cancels;
  {
    std::lock_guard lock(mu_);
    shutting_down_ = true;
    for (const auto& [id, cancel] : run_cancels_) cancels.push_back(cancel);
  }
  // Each job removes its own entry as it ends.
  for (const base::CancelFunc& cancel : cancels) cancel();

  // Registered before the lock is taken: it runs at once, on this thread, when ctx has ended.
  const base::Context::Registration bounded = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    workers_ended_.notify_all();
  });
  {
    std::unique_lock lock(mu_);
    workers_ended_.wait(lock, [&] { return run_workers_ == 0 || ctx.Done(); });
    if (run_workers_ != 0) return base::Fail(*ctx.Err());
  }
  joinEndedThreads();
  return base::Ok();
}

}  // namespace velmar::runtracking
