// Phase two of a scan: the consolidation of the selected rollouts into a new generation by the
// internal agent, under the global phase-two lease, and what every way out of it records.
#include <filesystem>
#include <map>
#include <thread>

#include "internal/domain/id.h"
#include "internal/logging/attr.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/manager.h"
#include "internal/longmemory/memory_skills.h"
#include "internal/longmemory/model_calls.h"
#include "internal/longmemory/phase2_prompt.h"
#include "internal/longmemory/phase2_tool.h"
#include "internal/longmemory/phase2_validation.h"
#include "internal/store/settings_store.h"

namespace velmar::longmemory {
namespace {

using namespace std::chrono_literals;

// Kind and key together name the lease. consolidate acquires and releases it under this pair and
// heartbeatPhase2Lease renews it under the same pair, so the uses must stay in step.
constexpr std::string_view kLeaseKindPhase2 = "phase2";
constexpr std::string_view kLeaseKeyGlobal = "global";
constexpr std::string_view kPurposeMemoryConsolidation = "memory_consolidation";
constexpr std::string_view kAgentPurpose = "longmemory-phase2";
constexpr base::Duration kAgentTimeout = 10min;
constexpr int kAgentMaxIterations = 30;
constexpr int kAgentMaxModelRetries = 4;
constexpr int kAgentKeepRecentModelCalls = 10;

// Final states of a job, chosen in consolidateUnderLease and stored by FinishJob. no_output marks
// a run that ended without error and had nothing to consolidate.
constexpr std::string_view kJobCompleted = "completed";
constexpr std::string_view kJobNoOutput = "no_output";
constexpr std::string_view kJobFailed = "failed";

}  // namespace

// scan_mu_ is locked here because consolidate does not lock it itself.
base::Status Manager::Consolidate(const base::Context& ctx) {
  std::lock_guard scan(scan_mu_);
  return consolidate(ctx, false);
}

// Wraps consolidateUnderLease in its bookkeeping. Once the job has started, each outcome passes
// the same exit: finish the job, record a failure if an attempt was made, end the span, release
// the lease. The lease goes last, so the next holder finds the records of this run already
// written.
base::Status Manager::consolidate(const base::Context& ctx, bool forced) {
  const base::Time now = clock_.Now().UTC();
  // forced skips only the wait after a failure; the lease is still needed.
  if (!forced) {
    VELMAR_ASSIGN_OR_RETURN(bool ready, store_->Phase2RetryReady(ctx, now));
    if (!ready) return base::Ok();
  }
  const std::string kind(kLeaseKindPhase2);
  const std::string key(kLeaseKeyGlobal);
  VELMAR_ASSIGN_OR_RETURN(bool leased,
                          store_->AcquireLease(ctx, kind, key, owner_, now, config_.Phase2LeaseDuration));
  if (!leased) return base::Ok();  // another worker consolidates

  // What the exit records is written even when shutdown cancelled the run.
  const base::Context bookkeeping = base::WithoutCancel(ctx);
  const std::string job_id = domain::NewID("memory-job");
  // This return bypasses the common exit below, so the lease has to be released here.
  if (base::Status started = store_->StartJob(ctx, job_id, kind, key, now); !started) {
    (void)store_->ReleaseLease(bookkeeping, kind, key, owner_);
    return started;
  }

  const base::Context job_ctx =
      observability::WithMeta(ctx, {.Purpose = std::string(kPurposeMemoryConsolidation),
                                    .Capture = std::string(observability::kCaptureSummary)});
  auto [span_ctx, span] = observability::Start(observer_, job_ctx, "memory.consolidate",
                                               {.Kind = "memory",
                                                .Purpose = std::string(kPurposeMemoryConsolidation),
                                                .JobID = job_id,
                                                .Capture = std::string(observability::kCaptureSummary),
                                                .Root = true});
  // Starting at failed means an early error return in consolidateUnderLease needs no status of its
  // own.
  std::string status(kJobFailed);
  bool attempted = false;
  const base::Status result = consolidateUnderLease(span_ctx, job_id, now, status, attempted);

  const std::string error_text = result ? "" : result.error().Text();
  // A run without error is not stored as failed, even if status kept its starting value.
  if (result && status == kJobFailed) status = kJobCompleted;
  // Trouble in saving the records is only logged, so the caller gets the result of the run itself.
  if (base::Status finished = store_->FinishJob(bookkeeping, job_id, status, error_text, clock_.Now().UTC());
      !finished) {
    logger_.Warn("长期记忆 Phase 2 任务状态保存失败",
                 {{"job_id", job_id}, logging::ErrorAttr(finished.error())});
  }
  // The retry delay applies only once an attempt was recorded. An error before that, such as
  // unreadable settings, leaves the next scan free to try at once.
  if (attempted && !result) {
    if (base::Status recorded = store_->RecordPhase2Failure(bookkeeping, error_text, clock_.Now().UTC(),
                                                            config_.Phase2RetryDelay);
        !recorded) {
      logger_.Warn("长期记忆 Phase 2 失败退避保存失败",
                   {{"job_id", job_id}, logging::ErrorAttr(recorded.error())});
    }
  }
  const auto [span_status, error_type] = memoryObservedOutcome(result);
  span->End(span_status, error_type, std::nullopt);
  (void)store_->ReleaseLease(bookkeeping, kind, key, owner_);
  return result;
}

// Does the work while consolidate holds the lease: choose rollouts, stage them, let the agent edit
// the staging directory, validate it, publish it. status and attempted are outputs that the caller
// reads on errors too, so they must be set before the return they describe.
base::Status Manager::consolidateUnderLease(const base::Context& ctx, const std::string& job_id,
                                            base::Time now, std::string& status, bool& attempted) {
  const base::Context bookkeeping = base::WithoutCancel(ctx);
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, source_.Settings->GetSettings(ctx));
  if (!settings.Company.LongMemory.Enabled) {
    status = kJobNoOutput;
    return base::Ok();
  }
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<Rollout> selection,
      store_->ListRollouts(ctx, static_cast<int>(config_.MaxRawMemories), config_.UnusedRetention, now));
  VELMAR_ASSIGN_OR_RETURN(bool matches, store_->Phase2SelectionMatches(ctx, selection));
  std::string active_id;
  // Not having a generation yet is normal and leaves active_id empty; other store errors end the
  // run.
  if (auto active = store_->ActiveGeneration(ctx)) {
    active_id = *active;
  } else if (!active.error().Is(ErrMemoryNotFound)) {
    return base::Fail(active.error());
  }
  // Without a generation a matching selection still runs, so a first generation is always tried.
  if ((selection.empty() && active_id.empty()) || (matches && !active_id.empty())) {
    // Two cases stop here: no rollouts and no generation, or a generation built from the same
    // selection. An empty selection that no longer matches an active generation goes on, so that
    // rollouts which dropped out can leave the memory.
    status = kJobNoOutput;
    return base::Ok();
  }

  VELMAR_ASSIGN_OR_RETURN(StagingPreparation staging,
                          workspace_.PreparePhase2Staging(ctx, *store_, job_id, selection));
  VELMAR_TRY(store_->RecordPhase2Attempt(ctx, active_id, phase2Fingerprint(selection), now));
  // Set only after the store accepted the attempt. From here on an error return starts the retry
  // delay, including the missing runner below.
  attempted = true;

  std::shared_ptr<extensions::InternalAgentRunner> runner = internalAgentRunner();
  if (!runner) return base::Fail("长期记忆 Phase 2 缺少 InternalAgentRunner");

  // The agent gets its own child context, so the heartbeat can stop it without cancelling ctx,
  // which publishing still uses.
  auto [run_ctx, cancel_run] = base::WithCancel(ctx);
  // Cancels the child context on each way out, early returns included.
  struct CancelAtExit {
    base::CancelFunc& cancel;
    ~CancelAtExit() { cancel(); }
  } cancel_at_exit{cancel_run};
  const std::string model = consolidationModelName(settings, config_.ModelName);
  VELMAR_TRY(store_->StartPhase2AgentSession(ctx, job_id, model, clock_.Now().UTC()));

  // Stores one event under the job's ID, which doubles as the session ID. A failed write is logged
  // and does not stop the agent.
  auto append_event = [&](Phase2AgentEventInput event) {
    event.SessionID = job_id;
    if (base::Status appended = store_->AppendPhase2AgentEvent(bookkeeping, event); !appended) {
      logger_.Warn("长期记忆整理 Agent 事件保存失败",
                   {{"job_id", job_id}, logging::ErrorAttr(appended.error())});
    }
  };
  // The agent works in the staging directory and its tools are built for that path; publishing
  // happens later, after validation. Observe captures locals by reference, so the request must not
  // be used after this function returns.
  extensions::InternalAgentRequest request{.Purpose = std::string(kAgentPurpose),
                                           .WorkspacePath = staging.Path,
                                           .SystemPrompt = std::string(kPhase2SystemPrompt),
                                           .Prompt = phase2UserPrompt(staging.Diff),
                                           .Model = model,
                                           .ReasoningEffort = config_.ReasoningEffort,
                                           .Timeout = kAgentTimeout,
                                           .MaxIterations = kAgentMaxIterations,
                                           .MaxModelRetries = kAgentMaxModelRetries,
                                           .AutoCompact = true,
                                           .KeepRecentModelCalls = kAgentKeepRecentModelCalls,
                                           .ContextWindow = 0,
                                           .Tools = phase2Tools(staging.Path, clock_),
                                           .Observe = [&](const extensions::InternalAgentEvent& event) {
                                             append_event({.EventType = event.Type,
                                                           .Iteration = event.Iteration,
                                                           .Text = event.Text,
                                                           .ToolCallID = event.ToolCallID,
                                                           .ToolName = event.ToolName,
                                                           .Arguments = event.Arguments,
                                                           .IsError = event.IsError,
                                                           .CreatedAt = event.CreatedAt});
                                           }};

  // Written by the keeper thread without a lock, so it may be read only after the join below.
  std::optional<base::Error> lease_error;
  auto [keeper_ctx, stop_keeper] = base::WithCancel(run_ctx);
  // keeper_ctx is captured by value, the rest by reference. The thread is declared after the
  // objects it uses, so its destructor joins before they are destroyed.
  std::jthread keeper([&, keeper_ctx] { heartbeatPhase2Lease(keeper_ctx, cancel_run, lease_error); });

  const extensions::InternalAgentRun run = runner->RunInternalAgent(run_ctx, request);
  Phase2AgentSessionOutcome outcome{.Status = run.Status ? "completed" : "failed",
                                    .Error = run.Status ? "" : run.Status.error().Text(),
                                    .Iterations = run.Result.Iterations,
                                    .ToolCalls = run.Result.ToolCalls,
                                    .Compactions = run.Result.Compactions};
  // Reads outcome at the time of the call. Later steps change outcome and call this again to
  // replace the status written right after the run.
  auto write_session = [&] {
    if (base::Status finished =
            store_->FinishPhase2AgentSession(bookkeeping, job_id, outcome, clock_.Now().UTC());
        !finished) {
      logger_.Warn("长期记忆整理 Agent 会话状态保存失败",
                   {{"job_id", job_id}, logging::ErrorAttr(finished.error())});
    }
  };
  write_session();

  // The order matters: the stop ends the heartbeat's wait, the join makes lease_error readable,
  // and only then is it checked.
  stop_keeper();
  keeper.join();
  // Checked before the run's own status, because losing the lease cancels the agent and its error
  // would then hide the cause. Nothing is published after a lost lease.
  if (lease_error) return base::Fail(*lease_error);
  if (!run.Status) return run.Status;

  // Records a rejected result as an event and in the session, then hands back the error, so the
  // staging directory is not published.
  auto failed_validation = [&](const base::Error& err) -> base::Status {
    append_event({.EventType = "validation.failed",
                  .Text = err.Text(),
                  .IsError = true,
                  .CreatedAt = clock_.Now().UTC()});
    outcome.Status = "failed_validation";
    outcome.Error = err.Text();
    write_session();
    return base::Fail(err);
  };
  if (base::Status valid = validatePhase2Workspace(staging.Path); !valid)
    return failed_validation(valid.error());

  std::map<std::string, Rollout> known;
  // Indexed by ID so the skills can be checked against the rollouts of this selection.
  for (const Rollout& rollout : selection) known.emplace(rollout.ID, rollout);
  auto skills = loadMemorySkills((std::filesystem::path(staging.Path) / "skills").string(), known, true);
  if (!skills) return failed_validation(skills.error());
  // An invalid skill gives a warning and is skipped; the rest is still published. Only an error
  // from loadMemorySkills itself rejects the whole result.
  for (const memorySkillWarning& warning : skills->Warnings) {
    logger_.Warn("已隔离无效记忆 Skill", {{"skill", warning.Name}, {"reason", warning.Reason}});
    append_event({.EventType = "validation.warning",
                  .Text = "已跳过记忆 Skill " + warning.Name + "：" + warning.Reason,
                  .CreatedAt = clock_.Now().UTC()});
  }
  if (!skills->Warnings.empty()) {
    outcome.Status = "completed_with_warnings";
    write_session();
  }

  const std::string generation_id = domain::NewID("memory-generation");
  // The files are put in place before the store makes the generation active, so the store does not
  // point at a generation without files.
  VELMAR_ASSIGN_OR_RETURN(std::string generation_path,
                          workspace_.PublishStaging(staging.Path, generation_id));
  if (base::Status published = store_->PublishGeneration(ctx, generation_id, selection, now); !published) {
    // The store refused, so the file move is undone with the previous generation's ID, which is
    // empty if there was none. The caller gets the publishing error even when this undo fails.
    if (base::Status restored = workspace_.RestorePublishedStaging(generation_path, active_id); !restored) {
      logger_.Error("长期记忆发布失败且 staging 恢复失败",
                    {{"generation_id", generation_id}, logging::ErrorAttr(restored.error())});
    }
    return published;
  }

  // The generation is active from here on, so the remaining steps only log their failures.
  // Returning an error would make consolidate record a failure and delay the next run despite the
  // success.
  if (base::Status recorded = store_->RecordPhase2Success(bookkeeping, generation_id, clock_.Now().UTC());
      !recorded) {
    logger_.Warn("长期记忆 Phase 2 成功状态保存失败",
                 {{"generation_id", generation_id}, logging::ErrorAttr(recorded.error())});
  }
  {
    // mu_ guards extraction_error_; the block releases it before the file work below.
    std::lock_guard lock(mu_);
    extraction_error_.clear();
  }
  if (base::Status mirrored = workspace_.MaterializeGeneration(generation_id); !mirrored) {
    logger_.Warn("长期记忆正式文件镜像失败，runtime 仍使用已生效 generation",
                 {{"generation_id", generation_id}, logging::ErrorAttr(mirrored.error())});
  }
  // Names the new generation and the one it replaces.
  if (base::Status pruned = workspace_.PruneGenerations({generation_id, active_id}); !pruned) {
    logger_.Warn("长期记忆旧 generation 清理失败",
                 {{"generation_id", generation_id}, logging::ErrorAttr(pruned.error())});
  }
  status = kJobCompleted;
  return base::Ok();
}

// Runs on the keeper thread until its context is cancelled or a renewal fails. One failed renewal
// is enough: it stores the reason, cancels the agent and ends.
void Manager::heartbeatPhase2Lease(const base::Context& keeper_ctx, const base::CancelFunc& cancel_run,
                                   std::optional<base::Error>& lease_error) {
  // Renewals use a context without cancellation, so stopping the keeper during one does not look
  // like a lost lease.
  const base::Context bookkeeping = base::WithoutCancel(keeper_ctx);
  while (clock_.WaitFor(keeper_ctx, config_.Phase2Heartbeat)) {
    auto renewed =
        store_->RenewLease(bookkeeping, std::string(kLeaseKindPhase2), std::string(kLeaseKeyGlobal), owner_,
                           clock_.Now().UTC(), config_.Phase2LeaseDuration);
    // There are two ways to fail: the call returns an error, or it succeeds with false because the
    // lease is no longer held.
    if (renewed && *renewed) continue;
    lease_error = renewed ? base::Error::New("长期记忆 Phase 2 已失去全局租约") : renewed.error();
    cancel_run();
    return;
  }
}

}  // namespace velmar::longmemory
