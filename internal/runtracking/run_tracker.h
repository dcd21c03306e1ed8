// RunTracker: where every agent run is started, cancelled and awaited, and where a previous
// process's unfinished runs are put to rest at start-up.
//
// The messaging gateway creates a "queued" run and hands it here through its StartRun hook
// (StartRunHook). Each run, and each other long job that must be cancellable by ID and awaited at
// shutdown (StartManagedRun), runs on a task of its own under a child of the lifecycle context.
// When a run ends, whatever its outcome, the agent's next queued turn is started, unless the
// process is stopping. A run the engine returned with an error before it reached a final status
// is finished here: "cancelled" with kRunCancelledPrefix when the error is a cancellation, else
// "failed" with kRunFailedPrefix, its turn likewise, and one "run.cancelled"/"run.failed" event
// carrying the bare error.
//
// Ownership: the tracker holds the store's views, the bus, the engine and the gateway by shared ownership,
// and every job task (a completed run's speech push is one) holds the tracker: a task that outlives
// the shutdown wait never meets a destroyed service. The gateway holds the tracker only weakly (through the hook), so
// the two make no cycle.
//
// Lifecycle: accepting from creation until ShutdownTrackedRuns, or until the lifecycle context is
// cancelled; the change is one-way. A run the gateway claims after that is never started here: it
// stays "queued" and the next start-up cancels it (CancelAbandonedRuns).
//
// Errors: nothing here logs. The operations that return a Status return the first store error (or
// the bus's, or the bounding context's for ShutdownTrackedRuns); StartTrackedRun's job ignores
// them, as nobody waits for it.
//
// Thread-safety: every operation may be called from any thread, except BindGateway (once, before
// the first run). mu_ is held only for map and flag work, never across the engine, the store, the
// gateway or a cancel function; StartTrackedRun, which the gateway calls under its delivery lock,
// only starts a task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/id.h"
#include "internal/domain/run.h"
#include "internal/events/publisher.h"
#include "internal/gateway/service.h"
#include "internal/platform/heap_memory.h"
#include "internal/platform/idle_memory_hand_back.h"
#include "internal/runcontract/run_engine.h"
#include "internal/runcontract/run_input.h"
#include "internal/store/run_store.h"

namespace velmar::store {
class TurnHistoryStore;
class TurnStore;
}  // namespace velmar::store

namespace velmar::runtracking {

inline constexpr std::string_view kRunCancelledPrefix = "运行已取消: ";
inline constexpr std::string_view kRunFailedPrefix = "运行启动失败: ";
// The error of a run (and of a turn) that a previous process left unfinished.
// The job ID of a run's speech push is this prefix followed by the run's ID.
inline constexpr std::string_view kSpeechPushJobPrefix = "speech:";
inline constexpr std::string_view kAbandonedRunError = "上次运行因程序关闭已中断，请重新发送消息。";

// Speaks the latest answer of a completed run (the speech push); its result is ignored. It runs as a
// tracked job under kSpeechPushJobPrefix + the run's ID, so its context ends at the shutdown wait.
using SpeechPushHook = std::function<base::Status(const base::Context& ctx, const domain::ID& run_id)>;

struct RunTrackerDeps {
  // The state store's views; without any one of them recovery does nothing and failed runs stay
  // as they are.
  std::shared_ptr<store::RunStore> Runs;                 // run records and their events
  std::shared_ptr<store::TurnStore> Turns;               // the turns runs serve
  std::shared_ptr<store::TurnHistoryStore> TurnHistory;  // a recovered conversation's busy turns
  std::shared_ptr<events::Publisher> Events;  // absent: finishing events are only stored
  // Absent: StartTrackedRun does nothing (runs stay "queued").
  std::shared_ptr<runcontract::RunEngine> Engine;
  SpeechPushHook SpeechPush;                // absent: nothing is spoken
  // What finished and recovered runs are stamped at, and what the quiet period before idle memory
  // goes back is measured on; null: base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

class RunTracker : public std::enable_shared_from_this<RunTracker> {
 public:
  // A job of StartManagedRun, given its own cancellable context.
  using Job = std::function<void(const base::Context& ctx)>;
  // (conversation ID, agent ID): an agent whose turn queue is to be restarted.
  using AgentKey = std::pair<std::string, std::string>;

  static std::shared_ptr<RunTracker> New(RunTrackerDeps deps);
  RunTracker(const RunTracker&) = delete;
  RunTracker& operator=(const RunTracker&) = delete;
  // Joins the job threads that have ended (the last owner may be one of them: that one is let go).
  ~RunTracker();

  // The gateway whose StartNextTurn hands each agent's queue on. Called once, before the first run.
  void BindGateway(std::shared_ptr<gateway::Service> gateway) { gateway_ = std::move(gateway); }
  // StartTrackedRun as the gateway's hook; once the tracker is gone it does nothing.
  gateway::StartRunHook StartRunHook();
  // waitUntilEnded as the gateway's hook; once the tracker is gone every run counts as ended.
  gateway::RunEndedHook RunEndedHook();
  // Waits until no job is tracked under id: true, or false when ctx ended first.
  bool waitUntilEnded(const base::Context& ctx, std::string_view id);

  // The parent of every job's context from now on; an ended context stops the tracker accepting.
  void SetLifecycleContext(base::Context ctx);

  // Starts job on a task of its own under a cancellable child of the lifecycle context that carries
  // traceparent (when it names a span) and is tracked under id until the job returns. False, and
  // nothing started, while the tracker does not accept or while id is tracked already.
  bool StartManagedRun(const domain::ID& id, std::string_view traceparent, Job job);
  // Runs the input on the engine as a tracked job (under the input's run ID, or run_id when that is
  // empty): finishes it when the engine returned an error, pushes the speech of a run that returned
  // "completed", then hands the agent's queue on. A run that cannot start stays "queued".
  void StartTrackedRun(const domain::ID& run_id, const runcontract::RunInput& input);
  // Finishes a run that the engine returned with err before it reached a final status; a run
  // already final is left alone.
  base::Status FinishUnstartedRun(const base::Context& ctx, std::string_view run_id, const base::Error& err);
  // Starts the agent's next queued turn, unless the process is stopping.
  void WakeNextTurnWhileRunning(std::string_view conversation_id, std::string_view agent_id);
  // The tracked job's cancel function; empty when id is not tracked. Call it outside any lock.
  base::CancelFunc GetRunCancel(std::string_view id);
  // Frees the ID: drops its cancel function and retires its job thread to ended_threads_.
  void clearRunCancel(std::string_view id);

  // Stops accepting, cancels every tracked job and waits until all have ended, or until ctx ends
  // (then ctx's error; the jobs go on in their tasks, nobody waits for them any longer).
  base::Status ShutdownTrackedRuns(const base::Context& ctx);

  // ---- Start-up recovery (run_recovery.cpp) ----

  // Puts the previous process's work to rest: every unfinished run becomes "cancelled" with
  // kAbandonedRunError (cancelAbandonedRun), every finished run's turn is brought in line with it
  // (syncRecoveredRunTurn), and a turn left "running", "waiting_permission" or "cancelling" with no
  // unfinished run (a crash between its claim and its run's creation) is cancelled the same way;
  // then each agent so touched gets its queue restarted, once. Best effort: a conversation whose
  // runs cannot be listed is skipped, and an agent whose recovery failed keeps its queue as it is.
  // Only the conversations the store names as holding work of the kind asked for are visited
  // (Store::ListConversationsToRecover); when that listing fails, nothing is recovered.
  //
  // kUnfinished (and kAll) must run before the first request, while every unfinished run is the
  // previous process's. kOutOfLine may run while requests are served: it only brings the turns of
  // finished runs in line, and leaves every unfinished run and busy turn alone, which may be this
  // process's own by then.
  void CancelAbandonedRuns(const base::Context& ctx, store::RecoveryWork work = store::RecoveryWork::kAll);
  // Cancels one unfinished run at the current time T with kAbandonedRunError, brings its turn in
  // line and stores one "run.cancelled" event created at T (not published: nobody watches yet).
  base::Status cancelAbandonedRun(const base::Context& ctx, domain::Run run);
  // Copies the run's status, start, finish and error onto its turn when they differ; true when the
  // turn was written. A run without a turn, or whose turn is gone, changes nothing.
  base::Result<bool> syncRecoveredRunTurn(const base::Context& ctx, const domain::Run& run);

 private:
  explicit RunTracker(RunTrackerDeps deps)
      : deps_(std::move(deps)), clock_(deps_.Clock != nullptr ? *deps_.Clock : base::SystemClock()) {}

  void runTrackedJob(const base::Context& ctx, const runcontract::RunInput& input);
  void pushSpeech(const domain::ID& run_id);
  // The end of every job task: its context cancelled, its entry removed, its worker count dropped.
  void endJob(const domain::ID& id, const base::CancelFunc& cancel);
  // Whether a new job or turn may start; caller holds mu_.
  bool acceptingLocked() const;
  // Whether the tracker was given every view of the store.
  bool hasStore() const { return deps_.Runs && deps_.Turns && deps_.TurnHistory; }

  // Recovery of one conversation: its finished runs' turns, and, with settle_unfinished, its
  // unfinished runs and its busy turns without a run.
  void recoverConversation(const base::Context& ctx, const std::string& conversation_id, bool settle_unfinished,
                           std::set<AgentKey>& wake);
  void cancelRunlessBusyTurns(const base::Context& ctx, const std::string& conversation_id,
                              std::set<AgentKey>& wake);

  const RunTrackerDeps deps_;
  const base::Clock& clock_;
  std::shared_ptr<gateway::Service> gateway_;

  // Joins the threads of jobs that have ended; outside mu_.
  void joinEndedThreads();

  // Guards run_cancels_, lifecycle_, shutting_down_, run_workers_ and the job threads.
  mutable std::mutex mu_;
  std::map<std::string, base::CancelFunc, std::less<>> run_cancels_;  // one per tracked job
  base::Context lifecycle_;   // the background context until SetLifecycleContext
  bool shutting_down_ = false;
  int run_workers_ = 0;        // job tasks that have not ended yet
  // Once no job has run for kQuietBeforeMemoryHandBack, the heap's free pages go back to the
  // system: runs allocate and free a lot, and the freed pages would otherwise stay in the resident
  // size. Told under mu_, as run_workers_ moves between none and some.
  static constexpr auto kQuietBeforeMemoryHandBack = std::chrono::milliseconds(250);
  platform::IdleMemoryHandBack idle_memory_{clock_, kQuietBeforeMemoryHandBack,
                                            platform::ReturnFreeHeapMemory};
  // Job threads are joined, never detached, so that none is still ending (thread-local state and
  // all) when the process exits; an ended job's thread moves to ended_threads_ until the next start
  // or the shutdown wait joins it.
  std::map<std::string, std::jthread, std::less<>> job_threads_;
  std::vector<std::jthread> ended_threads_;
  std::condition_variable workers_ended_;  // notified when run_workers_ drops, and by a bounding context's end
};

}  // namespace velmar::runtracking
