// The manual compression run and the storing of a compaction.
#include "internal/runtime/context_compression_run.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/runtime/compression_strategies.h"
#include "internal/runtime/errors.h"
#include "internal/runtime/runtime.h"
#include "internal/store/context_compaction_store.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"

namespace velmar::runtime {
namespace {

// Error texts: the first wraps a strategy's failure reason, the second rejects a result that
// cannot be stored, and the third is followed by the ID that could not be resolved.
constexpr std::string_view kStrategyFailedContext = "上下文摘要策略失败";
constexpr std::string_view kNothingToPersist = "上下文压缩结果缺少可持久的摘要或截止点";
constexpr std::string_view kThroughMessageMissing = "上下文压缩截止消息不存在: ";

}  // namespace

// Both numbers of remaining tokens are kept from going negative. A window of 1000 with 250 tokens
// used gives 750 left and 75.0 percent; with 1200 used both are 0. A window of 0 or less means no
// division: the percentage is then 100.
base::AnyJson contextCompressionEventPayload(std::string_view agent_id, int keep,
                                             const ContextCompressionResult& result) {
  const int64_t window = result.ContextWindow;
  const int64_t left = std::max<int64_t>(0, window - result.PostTokens);
  const double left_percent =
      window <= 0 ? 100.0
                  : std::max(0.0, 100.0 - 100.0 * static_cast<double>(result.PostTokens) / static_cast<double>(window));
  return {{"agentId", agent_id},
          {"changed", result.Changed},
          {"summary", result.Summary},
          {"strategy", result.Strategy},
          {"preTokens", result.PreTokens},
          {"postTokens", result.PostTokens},
          {"summarizedMessageCount", result.SummarizedMessageCount},
          {"throughMessageId", result.ThroughMessageID},
          {"keepRecentModelCalls", keep},
          {"persisted", result.Persisted},
          {"context_window", window},
          {"tokens_left", left},
          {"tokens_left_percent", left_percent}};
}

// Runs one manual compression as a run of its own. compressRunContext does the work and
// finishContextCompressionRun records the outcome, whichever way the work ended, so the stored run
// is not left as running merely because a step failed.
base::Result<ContextCompressionResult> Runtime::CompressAgentContext(const base::Context& ctx, domain::Run run,
                                                                     std::string_view reasoning_effort) {
  if (!options_.Stores.Complete() || !options_.LLM) return base::Fail(ErrMissingRuntimeDependency);
  runConversationIDs_.Store(run.ID, run.ConversationID);
  // Removes the map entry on every return below. It refers to run.ID instead of copying it, which
  // holds because run is a parameter that outlives this object.
  struct Unregister {
    RunMap<domain::ID>& ids;
    const domain::ID& run_id;
    ~Unregister() { ids.Delete(run_id); }
  } unregister{runConversationIDs_, run.ID};

  auto compressed = compressRunContext(ctx, run, reasoning_effort);
  const ContextCompressionResult result = compressed ? *compressed : ContextCompressionResult{};
  // The finishing step returns the failure it was given, so a compression error normally leaves
  // the function here. If saving or announcing the failed run goes wrong, that newer error is
  // returned instead.
  VELMAR_TRY(finishContextCompressionRun(
      ctx, compressed ? std::nullopt : std::optional<base::Error>(compressed.error()), run, result));
  if (!compressed) return base::Fail(compressed.error());
  return result;
}

// Takes the run by reference: the status and start time set here must be seen by the finishing
// step, which saves the same record again.
base::Result<ContextCompressionResult> Runtime::compressRunContext(const base::Context& ctx, domain::Run& run,
                                                                   std::string_view reasoning_effort) {
  // The run is stored as running before the events are published, so a reader who reacts to one of
  // them finds the matching state.
  run.Status = std::string(domain::kRunRunning);
  run.StartedAt = Clock().Now().UTC();
  VELMAR_TRY(saveRun(ctx, run));
  VELMAR_TRY(publish(ctx, domain::kEventRunStarted, run.ID, {{"agentId", run.AgentID}}));
  VELMAR_TRY(publish(ctx, domain::kEventContextCompressionStarted, run.ID,
                     {{"agentId", run.AgentID}, {"keepRecentModelCalls", kManualCompressionKeepRecentModelCalls}}));

  // The effort asked for serves this run's own model call; handed to GetAgent it would be saved as
  // the conversation's.
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<agent::Agent> agent,
                          SessionManager().GetAgent(ctx, run.ConversationID, run.AgentID, ""));
  VELMAR_ASSIGN_OR_RETURN(agent::AgentSnapshot snapshot, agent->Snapshot(ctx));
  domain::AgentState state;
  state.Conversation = std::move(snapshot.Conversation);
  state.AgentConfig = std::move(snapshot.Config);
  state.Messages = std::move(snapshot.Messages);
  // A copy taken after the run was marked running. Its ID later links the stored compaction to
  // this run.
  state.Run = run;
  freezeRunModel(ctx, state);
  // Applied after freezeRunModel so that the effort asked for has the last word. A blank one
  // leaves the state's value alone.
  if (const std::string_view effort = base::TrimSpace(reasoning_effort); !effort.empty()) {
    state.ReasoningEffort = std::string(effort);
  }

  const ContextCompressionConfig config{.ContextWindow = state.ContextWindow,
                                        .KeepRecentModelCalls = kManualCompressionKeepRecentModelCalls,
                                        .Force = true};
  // Only the summary strategy is used. A manual compression therefore either gets a real summary
  // or fails; it does not fall back to dropping old messages with a notice.
  DefaultContextCompressor compressor;
  compressor.Strategies = {std::make_shared<LLMSummaryStrategy>()};
  VELMAR_ASSIGN_OR_RETURN(ContextCompressionResult result,
                          compressor.Compress(ctx, this, &state, state.Messages, config));
  // The strategy reports exhausted attempts inside a successful result. Turning that into an error
  // here makes the run end as failed and not as completed without a change.
  if (!result.StrategyFailureReason.empty()) {
    return base::Fail(base::Error::Wrap(kStrategyFailedContext, base::Error::New(result.StrategyFailureReason)));
  }
  if (result.Changed) {
    // The compaction is stored before the sessions are dropped. In the other order an agent could
    // reload in between and keep the uncompressed history.
    VELMAR_ASSIGN_OR_RETURN(
        const domain::AgentContextCompaction stored,
        persistContextCompaction(ctx, state, kManualCompressionKeepRecentModelCalls, result));
    // Every agent of the conversation reloads its history, now starting with the summary.
    DeleteSession(run.ConversationID);
    // The stored values replace the compressor's own, since its cut-off may be a message that
    // exists only in the agent's context. The completion events then name a stored message.
    result.SummarizedMessageCount = stored.SummarizedMessageCount;
    result.ThroughMessageID = stored.ThroughMessageID;
    result.Persisted = true;
  }
  return result;
}

// Saves the final state of the run and announces it. Without an error it tries to complete the
// run, and a failure while doing so falls through to the same path as an error passed in. That
// path always returns an error, so success means that the run was saved as completed and
// announced.
base::Status Runtime::finishContextCompressionRun(const base::Context& ctx, const std::optional<base::Error>& err,
                                                  domain::Run& run, const ContextCompressionResult& result) {
  // A run once started is always finished, even when the caller's context has ended.
  const base::Context durable = base::WithoutCancel(ctx);
  std::optional<base::Error> failure = err;
  if (!failure) {
    const base::AnyJson payload =
        contextCompressionEventPayload(run.AgentID, kManualCompressionKeepRecentModelCalls, result);
    // Grouped so that a failure of either step can be caught as one. The status is overwritten
    // below in that case, even if it was already set to completed.
    const auto complete = [&]() -> base::Status {
      VELMAR_TRY(publish(durable, domain::kEventContextCompressionCompleted, run.ID, payload));
      run.Status = std::string(domain::kRunCompleted);
      run.FinishedAt = Clock().Now().UTC();
      return saveRun(durable, run);
    };
    if (auto st = complete(); !st) {
      failure = st.error();
    } else {
      // The run is already stored as completed here, so an error from this last event is returned
      // without turning the run into a failed one.
      return publish(durable, domain::kEventRunCompleted, run.ID, payload);
    }
  }

  // The run keeps only a fixed text for a cancelled or failed compression; the detailed error goes
  // to the caller through the return value.
  const bool cancelled = isContextCancelled(*failure);
  run.Status = std::string(cancelled ? domain::kRunCancelled : domain::kRunFailed);
  run.Error = std::string(cancelled ? kCompressionCancelledText : kCompressionFailedText);
  run.FinishedAt = Clock().Now().UTC();
  // Saved before it is announced. If the save fails, no closing event is sent and the save's error
  // is returned in place of the original one.
  VELMAR_TRY(saveRun(durable, run));
  VELMAR_TRY(publish(durable, cancelled ? domain::kEventRunCancelled : domain::kEventRunFailed, run.ID,
                     {{"agentId", run.AgentID}, {"error", run.Error}}));
  return base::Fail(*failure);
}

base::Result<domain::AgentContextCompaction> Runtime::persistContextCompaction(
    const base::Context& ctx, const domain::AgentState& state, int keep, const ContextCompressionResult& result) {
  if (!options_.Stores.Complete()) return base::Fail(ErrMissingRuntimeDependency);
  // All three are needed to rebuild the context later: the summary, an identified message to carry
  // it, and the point up to which it stands for the history. Checked before anything is read or
  // written.
  if (base::TrimSpace(result.Summary).empty() || result.SummaryMessage.ID.empty() || result.ThroughMessageID.empty()) {
    return base::Fail(std::string(kNothingToPersist));
  }
  // Must run before the upsert below, because it may need the previous compaction of the same
  // conversation and agent to find the cut-off.
  VELMAR_ASSIGN_OR_RETURN(const CompactedRawMessages through,
                          resolveCompactedRawMessages(ctx, state, result.ThroughMessageID));
  domain::AgentContextCompaction compaction{.ConversationID = state.Conversation.ID,
                                            .AgentID = state.AgentConfig.ID,
                                            .Summary = result.Summary,
                                            .SummaryMessage = result.SummaryMessage,
                                            .ThroughMessageID = through.ThroughMessageID,
                                            .SummarizedMessageCount = through.Count,
                                            .RetainedModelCalls = keep,
                                            .PreTokens = result.PreTokens,
                                            .PostTokens = result.PostTokens,
                                            .ContextWindow = result.ContextWindow,
                                            .ModelName = state.ModelName,
                                            .RunID = state.Run.ID,
                                            .CompactedAt = Clock().Now().UTC()};
  VELMAR_TRY(options_.Stores.ContextCompactions->UpsertAgentContextCompaction(ctx, compaction));
  return compaction;
}

// Translates a cut-off in the agent's context into one in the stored history, with the number of
// stored messages it covers. It tries the ID itself, then the previous summary, then the nearest
// earlier message that is either of the two.
base::Result<Runtime::CompactedRawMessages> Runtime::resolveCompactedRawMessages(const base::Context& ctx,
                                                                                 const domain::AgentState& state,
                                                                                 std::string_view through_message_id) {
  VELMAR_ASSIGN_OR_RETURN(
      const std::vector<domain::Message> stored,
      options_.Stores.Conversations->ListAgentMessages(ctx, state.Conversation.ID, state.AgentConfig.ID));
  // The keys are views into stored, which must stay unchanged while the map is used. Positions
  // start at 1, so a position is also the count up to and including that message: in m1, m2, m3
  // the cut-off m2 gives 2.
  std::map<std::string_view, int64_t, std::less<>> positions;
  for (size_t i = 0; i < stored.size(); ++i) positions.emplace(stored[i].ID, static_cast<int64_t>(i) + 1);
  if (auto it = positions.find(through_message_id); it != positions.end()) {
    return CompactedRawMessages{.Count = it->second, .ThroughMessageID = std::string(through_message_id)};
  }

  domain::AgentContextCompaction previous;
  if (auto found = options_.Stores.ContextCompactions->GetAgentContextCompaction(ctx, state.Conversation.ID,
                                                                                 state.AgentConfig.ID)) {
    previous = std::move(*found);
  } else if (!base::Is(found.error(), store::ErrNotFound)) {
    // Having no previous compaction is normal and leaves previous empty; any other store error
    // stops here, as the cut-off could otherwise be resolved wrongly.
    return base::Fail(found.error());
  }
  const auto previous_through = positions.find(previous.ThroughMessageID);
  // A count of 0 marks the previous compaction as unusable, either because there is none or
  // because its cut-off is no longer in the stored history. is_previous_summary then matches
  // nothing.
  const CompactedRawMessages previous_cover{
      .Count = previous_through == positions.end() ? 0 : previous_through->second,
      .ThroughMessageID = previous.ThroughMessageID};
  const auto is_previous_summary = [&](std::string_view id) {
    return previous_cover.Count > 0 && !previous.SummaryMessage.ID.empty() && id == previous.SummaryMessage.ID;
  };
  // When the new cut-off is the old summary itself, no further stored message is covered, so the
  // earlier coverage still applies.
  if (is_previous_summary(through_message_id)) return previous_cover;

  const auto& history = state.Messages;
  auto at = std::find_if(history.begin(), history.end(),
                         [&](const domain::Message& m) { return m.ID == through_message_id; });
  if (at != history.end()) {
    // The reverse iterator starts at the message just before the cut-off. Say m1 to m5 are stored
    // and the old summary s covers up to m3. History s, m4, x with cut-off x resolves to m4 and 4;
    // history s, x resolves to m3 and 3 through the summary.
    for (auto it = std::make_reverse_iterator(at); it != history.rend(); ++it) {
      if (auto stored_at = positions.find(it->ID); stored_at != positions.end()) {
        return CompactedRawMessages{.Count = stored_at->second, .ThroughMessageID = it->ID};
      }
      if (is_previous_summary(it->ID)) return previous_cover;
    }
  }
  // Reached when the cut-off is not in the history or nothing before it can be tied to a stored
  // message. Failing is better than storing a guessed count, which would misstate what the summary
  // covers.
  return base::Fail(std::string(kThroughMessageMissing) + std::string(through_message_id));
}

}  // namespace velmar::runtime
