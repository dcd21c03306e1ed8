// Phase one of a scan: which streams are idle and extracted, and one attempt on a stream.
#include <algorithm>
#include <map>
#include <set>

#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/domain/run.h"
#include "internal/domain/turn.h"
#include "internal/logging/attr.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/manager.h"
#include "internal/longmemory/model_calls.h"
#include "internal/longmemory/phase1_batch.h"
#include "internal/longmemory/phase1_output.h"
#include "internal/longmemory/phase1_prompt.h"
#include "internal/longmemory/unique_strings.h"
#include "internal/observability/secret_text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/run_store.h"
#include "internal/store/settings_store.h"
#include "internal/store/turn_store.h"

namespace velmar::longmemory {
namespace {

constexpr std::string_view kLeaseKindPhase1 = "phase1";
constexpr std::string_view kJobCompleted = "completed";
constexpr std::string_view kJobNoOutput = "no_output";
constexpr std::string_view kJobFailed = "failed";

// The streams of a conversation by agent ID in byte order: the messages an agent's history holds
// that are neither system messages nor model context only.
std::map<std::string, std::vector<domain::Message>> conversationStreams(
    std::vector<domain::Message> messages) {
  std::map<std::string, std::vector<domain::Message>> streams;
  for (domain::Message& message : messages) {
    if (message.ContextOnly || message.Role == domain::kRoleSystem ||
        base::TrimSpace(message.AgentID).empty()) {
      continue;
    }
    std::string agent = message.AgentID;
    streams[agent].push_back(std::move(message));
  }
  return streams;
}

}  // namespace

// Runs phase one over the conversations until the attempt budget is spent, then phase two, and
// returns the number of rollouts saved. force skips the idle wait, is passed on to consolidate and
// turns failed conversations into an error at the end.
base::Result<int64_t> Manager::scanOnce(const base::Context& ctx, bool force) {
  // Held to the end, model calls included, so scans of one manager run one after the other. ctx is
  // checked after the wait for the lock, which can be long.
  std::lock_guard scan(scan_mu_);
  if (auto ended = ctx.Err()) return base::Fail(*ended);
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, source_.Settings->GetSettings(ctx));
  if (!settings.Company.LongMemory.Enabled) return 0;
  // One time for the whole scan: idle tests, leases and new rollouts are measured by it, however
  // long the model takes. The end of a job reads the clock again.
  const base::Time scan_time = clock_.Now().UTC();
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Conversation> conversations,
                          source_.Conversations->ListConversations(ctx));
  // Oldest first; the store's order (by ID) stays for equal times.
  std::stable_sort(conversations.begin(), conversations.end(),
                   [](const domain::Conversation& a, const domain::Conversation& b) {
                     return a.UpdatedAt.Before(b.UpdatedAt);
                   });

  int64_t attempts = 0;
  int64_t saved = 0;
  int64_t failures = 0;
  std::optional<base::Error> first_failure;
  for (const domain::Conversation& conversation : conversations) {
    if (attempts >= config_.MaxPhase1AttemptsPerScan) break;
    ExtractionCount count = extractConversationWithOptions(
        ctx, scan_time, config_.MaxPhase1AttemptsPerScan - attempts, force, settings, conversation);
    // Added before the result is looked at, since a failed attempt has spent budget too and
    // streams saved before it stay saved.
    attempts += count.attempts;
    saved += count.saved;
    if (count.result) continue;
    // A shutdown ends the scan quietly: it is no failure of the conversation.
    if (auto ended = ctx.Err()) return base::Fail(*ended);
    logger_.Warn("长期记忆 Phase 1 提炼失败",
                 {{"conversation_id", conversation.ID}, logging::ErrorAttr(count.result.error())});
    ++failures;
    if (!first_failure) first_failure = count.result.error();
  }
  // Runs even when conversations failed above; if it fails itself, its error is returned and
  // theirs remain only in the log.
  VELMAR_TRY(consolidate(ctx, force));
  // Without force the failures show only in the log. With it, two failures give a text that starts
  // with 2 and quotes the first cause, though what this scan saved stays stored.
  if (force && first_failure) {
    return base::Fail(base::Error::WrapWithText(
        std::to_string(failures) + " 个会话提炼失败，首个原因: " + first_failure->Text(), *first_failure));
  }
  return saved;
}

// Tries the streams of one conversation in turn. The first error ends it, with the counts reached
// so far, and leaves the remaining streams for a later scan.
Manager::ExtractionCount Manager::extractConversationWithOptions(const base::Context& ctx,
                                                                 base::Time scan_time,
                                                                 int64_t remaining_attempts, bool force,
                                                                 const domain::Settings& settings,
                                                                 const domain::Conversation& conversation) {
  ExtractionCount count;
  auto runs = source_.Runs->ListRunsByConversation(ctx, conversation.ID);
  if (!runs) return {.result = base::Fail(runs.error())};
  // A conversation still at work waits whole: its streams may be mid-answer.
  if (std::ranges::any_of(*runs,
                          [](const domain::Run& run) { return domain::RunStatusActive(run.Status); })) {
    return count;
  }
  auto messages = source_.Conversations->ListMessages(ctx, conversation.ID);
  if (!messages) return {.result = base::Fail(messages.error())};

  for (const auto& [agent_id, stream] : conversationStreams(std::move(*messages))) {
    // Streams skipped for having nothing new, being too fresh or being leased elsewhere cost no
    // attempt.
    if (count.attempts >= remaining_attempts) break;
    auto new_messages = messagesAfterCursor(ctx, conversation.ID, agent_id, stream);
    if (!new_messages) {
      count.result = base::Fail(new_messages.error());
      return count;
    }
    if (new_messages->empty()) continue;
    // The newest message decides, and the edge counts as idle: with a wait of 30 minutes and a
    // last message at 10:00, a scan at 10:29 skips the stream and one at 10:30 takes it.
    if (!force && new_messages->back().CreatedAt.Add(config_.IdleAfter).After(scan_time)) continue;

    const std::string lease_key = conversation.ID + ":" + agent_id;
    auto leased = store_->AcquireLease(ctx, std::string(kLeaseKindPhase1), lease_key, owner_, scan_time,
                                       config_.LeaseDuration);
    if (!leased) {
      count.result = base::Fail(leased.error());
      return count;
    }
    if (!*leased) continue;  // another worker has the stream
    // The bookkeeping after an attempt is written even when shutdown cancelled it.
    const base::Context bookkeeping = base::WithoutCancel(ctx);
    const std::string job_id = domain::NewID("memory-job");
    // Without a job record no attempt is made or counted; the lease is given back at once so the
    // stream need not wait for it to expire.
    if (base::Status started =
            store_->StartJob(ctx, job_id, std::string(kLeaseKindPhase1), lease_key, scan_time);
        !started) {
      (void)store_->ReleaseLease(bookkeeping, std::string(kLeaseKindPhase1), lease_key, owner_);
      count.result = started;
      return count;
    }
    base::Result<bool> attempt =
        observedExtractStream(ctx, job_id, agent_id, *new_messages, settings, conversation, scan_time);
    // Three outcomes of extractStream: an error, true for a saved rollout, false when the batch
    // held nothing to keep.
    const std::string_view status = !attempt ? kJobFailed : *attempt ? kJobCompleted : kJobNoOutput;
    const std::string error_text = attempt ? "" : attempt.error().Text();
    // A failure to record the end is only logged, because the outcome of the extraction already
    // stands. The lease is given up after this, so the job is closed first.
    if (base::Status finished =
            store_->FinishJob(bookkeeping, job_id, std::string(status), error_text, clock_.Now().UTC());
        !finished) {
      logger_.Warn("长期记忆 Phase 1 任务状态保存失败",
                   {{"job_id", job_id}, logging::ErrorAttr(finished.error())});
    }
    (void)store_->ReleaseLease(bookkeeping, std::string(kLeaseKindPhase1), lease_key, owner_);
    ++count.attempts;
    if (!attempt) {
      count.result = base::Fail(attempt.error());
      return count;
    }
    if (*attempt) ++count.saved;
  }
  return count;
}

base::Result<std::vector<domain::Message>> Manager::messagesAfterCursor(
    const base::Context& ctx, const std::string& conversation_id, const std::string& agent_id,
    const std::vector<domain::Message>& stream) {
  auto cursor = store_->Cursor(ctx, conversation_id, agent_id);
  if (!cursor) {
    // No cursor yet means the stream was not read before, so all of it is new.
    if (cursor.error().Is(ErrMemoryNotFound)) return stream;
    return base::Fail(cursor.error());
  }
  auto through = std::ranges::find_if(
      stream, [&](const domain::Message& m) { return m.ID == cursor->ThroughMessageID; });
  // With messages m1, m2, m3 and a cursor at m2 this gives m3; at m3 it gives an empty list, which
  // the caller skips. It relies on the stream being in message order.
  if (through != stream.end()) return std::vector<domain::Message>(std::next(through), stream.end());
  // The cursor's message was deleted: what came after its time is new.
  std::vector<domain::Message> after;
  for (const domain::Message& message : stream) {
    if (message.CreatedAt.After(cursor->ThroughCreatedAt)) after.push_back(message);
  }
  return after;
}

base::Result<bool> Manager::observedExtractStream(const base::Context& ctx, const std::string& job_id,
                                                  const std::string& agent_id,
                                                  const std::vector<domain::Message>& new_messages,
                                                  const domain::Settings& settings,
                                                  const domain::Conversation& conversation,
                                                  base::Time scan_time) {
  const base::Context job_ctx =
      observability::WithMeta(ctx, {.Purpose = std::string(kPurposeMemoryExtraction),
                                    .Capture = std::string(observability::kCaptureSummary)});
  auto [span_ctx, span] = observability::Start(observer_, job_ctx, "memory.extract",
                                               {.Kind = "memory",
                                                .Purpose = std::string(kPurposeMemoryExtraction),
                                                .ConversationID = conversation.ID,
                                                .AgentID = agent_id,
                                                .JobID = job_id,
                                                .Capture = std::string(observability::kCaptureSummary),
                                                .Root = true});
  base::Result<bool> attempt =
      extractStream(span_ctx, agent_id, new_messages, settings, conversation, scan_time);
  // The span sees only whether there was an error, so a batch without memory ends as succeeded,
  // while its job says no_output.
  const base::Status outcome = attempt ? base::Ok() : base::Status(base::Fail(attempt.error()));
  const auto [status, error_type] = memoryObservedOutcome(outcome);
  span->End(status, error_type, std::nullopt);
  return attempt;
}

std::string Manager::sourceKind(const base::Context& ctx, const domain::Message& message) {
  if (message.Role == domain::kRoleTool) return "tool_output";
  if (message.Role != domain::kRoleUser) return "agent_output";
  // A user message is human only if its turn says so. Without a turn, or when the lookup fails, it
  // becomes unknown, and extractStream does not add its ID to those the model may cite.
  if (message.TurnID.empty()) return "unknown_user_input";
  auto turn = source_.Turns->GetConversationTurn(ctx, message.TurnID);
  if (!turn) return "unknown_user_input";
  return turn->Source.Kind;
}

// Extracts one batch and updates the stream's existing rollout or starts one. Returns true after a
// save, false when the messages are only marked as read. A failure before AdvanceCursor or
// SaveRollout leaves the cursor alone, so a later scan meets the same messages again.
base::Result<bool> Manager::extractStream(const base::Context& ctx, const std::string& agent_id,
                                          const std::vector<domain::Message>& new_messages,
                                          const domain::Settings& settings,
                                          const domain::Conversation& conversation, base::Time scan_time) {
  std::optional<Rollout> previous;
  if (auto stored = store_->RolloutForStream(ctx, conversation.ID, agent_id)) {
    previous = std::move(*stored);
  } else if (!stored.error().Is(ErrMemoryNotFound)) {
    return base::Fail(stored.error());
  }
  const Rollout* previous_rollout = previous ? &*previous : nullptr;
  const std::string previous_output = previousOutputText(previous_rollout);

  // The batch is a prefix of the new messages; what it leaves over waits for a later scan, because
  // last marks the progress. batch.back() needs at least one message: the caller filters out empty
  // lists, and the size returned here must not be 0.
  const size_t batch_size = freezePhase1Batch(new_messages, previous_output, config_.Phase1BatchTokens);
  const std::vector<domain::Message> batch(new_messages.begin(), new_messages.begin() + batch_size);
  const domain::Message& last = batch.back();

  std::set<std::string> allowed_human_ids;
  // Earlier ids stay citable because the model also gets the previous output and may carry over
  // what rests on them.
  if (previous)
    allowed_human_ids.insert(previous->DirectHumanMessageIDs.begin(), previous->DirectHumanMessageIDs.end());
  std::vector<ExtractionEvidence> evidence;
  for (const domain::Message& message : batch) {
    const std::string kind = sourceKind(ctx, message);
    if (message.Role == domain::kRoleUser && kind == domain::kTurnSourceHuman)
      allowed_human_ids.insert(message.ID);
    const std::string text = messagePlainText(message);
    // A message without text is not shown to the model, yet it belongs to the batch and is passed
    // over with it.
    if (text.empty()) continue;
    evidence.push_back({.ID = message.ID,
                        .Role = message.Role,
                        .SourceKind = kind,
                        .Content = evidenceText(observability::WithoutSecrets(text))});
  }
  // Moves the cursor past the batch without a rollout, so these messages are not sent again.
  auto consumed = [&]() -> base::Result<bool> {
    VELMAR_TRY(store_->AdvanceCursor(ctx, conversation.ID, agent_id, last.ID, last.CreatedAt, scan_time));
    return false;
  };
  if (evidence.empty()) return consumed();

  const std::string user_prompt = phase1UserPrompt(conversation.WorkspacePath, conversation.ID, agent_id,
                                                   previous_output, evidenceJSON(evidence));
  auto [limited, release] = base::WithTimeout(ctx, config_.ExtractionTimeout, clock_);
  base::Result<std::string> answer =
      complete(limited, llm_.get(), extractionModelName(settings, config_.ModelName), config_.ReasoningEffort,
               kPhase1SystemPrompt, user_prompt);
  // The time limit covers the model call alone; the store calls below run under ctx.
  release();
  if (!answer) return base::Fail(answer.error());

  Phase1Output output;
  VELMAR_TRY(decodeJSONObject(*answer, output));
  // Tested before the summary, so an answer that reports nothing to remember needs none.
  if (output.NoMemory || base::TrimSpace(output.RawMemory).empty()) return consumed();
  if (base::TrimSpace(output.RolloutSummary).empty()) return base::Fail("Phase 1 输出缺少 rollout_summary");
  const std::vector<std::string> direct_human_ids = uniqueStrings(output.DirectHumanMessageIDs);
  // One id outside the allowed set rejects the whole answer: with m1 and m4 allowed, citing m1 and
  // m7 fails and names m7.
  for (const std::string& id : direct_human_ids) {
    if (!allowed_human_ids.contains(id))
      return base::Fail("Phase 1 引用了非真人或未知消息 " + base::Quote(id));
  }

  Rollout rollout;
  int64_t expected_revision = 0;
  if (previous) {
    // The copy keeps ID, FromMessageID and CreatedAt, so the stream goes on with the same rollout;
    // the revision read with it is what SaveRollout is told to expect. A new rollout expects 0.
    rollout = *previous;
    expected_revision = previous->SourceRevision;
  } else {
    rollout.ID = domain::NewID("rollout");
    rollout.FromMessageID = batch.front().ID;
    rollout.CreatedAt = scan_time;
  }
  rollout.ConversationID = conversation.ID;
  rollout.AgentID = agent_id;
  rollout.WorkspacePath = conversation.WorkspacePath;
  rollout.ThroughMessageID = last.ID;
  rollout.ThroughMessageTime = last.CreatedAt;
  // The model was told to leave secrets out; what it copied anyway is not kept.
  rollout.RawMemory = observability::WithoutSecrets(base::TrimSpace(output.RawMemory));
  rollout.RolloutSummary = observability::WithoutSecrets(base::TrimSpace(output.RolloutSummary));
  rollout.RolloutSlug = rolloutSlug(output.RolloutSlug, previous_rollout, scan_time);
  // Replaced, not merged: an earlier id the model does not cite again is dropped, and
  // HasDirectHuman can turn false.
  rollout.DirectHumanMessageIDs = direct_human_ids;
  rollout.HasDirectHuman = !direct_human_ids.empty();
  rollout.SourceUpdatedAt = scan_time;
  // A false result is a version conflict, kept apart from a store error, and makes the attempt
  // fail like one.
  VELMAR_ASSIGN_OR_RETURN(bool saved, store_->SaveRollout(ctx, expected_revision, rollout));
  if (!saved) return base::Fail("Phase 1 输出版本冲突，将在下次扫描重试");
  return true;
}

}  // namespace velmar::longmemory
