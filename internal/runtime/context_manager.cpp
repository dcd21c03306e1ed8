/*
 * Assembles the synthetic context of a run and derives from it the message list of each model
 * call. PrepareRunContext stores the parts before the history in the state's RunContextSnapshot;
 * ModelMessages joins them with the history, counts tokens and compacts if needed.
 * SourceMessageCount links the two: it says how many messages of the history the snapshot already
 * stands for, 0 after preparing and the full count after a compaction. The thread context lives in
 * the state and outlasts a single snapshot. During a compaction, whatever can fail before the
 * result is settled comes ahead of replacing the snapshot and the ledger.
 */
#include "internal/runtime/context_manager.h"

#include <algorithm>
#include <utility>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/runtime/context_compression_run.h"
#include "internal/runtime/errors.h"
#include "internal/runtime/microcompact.h"
#include "internal/runtime/plugin_mentions.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/team_board_context.h"
#include "internal/runtime/tool_message_sequence.h"

namespace velmar::runtime {
namespace {

constexpr std::string_view kExtensionContextPrefix = "extension-context-";
constexpr std::string_view kBoardContextMessageID = "team-board-context";
constexpr std::string_view kPluginMentionsMessageID = "explicit-plugin-mentions";

// Builds a system message with exactly one text part, even for an empty text; appendPart relies on
// that part being there. The fixed IDs let later code recognise the synthetic messages.
domain::Message contextMessage(const domain::AgentState& state, std::string id, std::string text) {
  domain::Message message;
  message.ID = std::move(id);
  message.ConversationID = state.Conversation.ID;
  message.AgentID = state.AgentConfig.ID;
  message.Role = std::string(domain::kRoleSystem);
  message.Content = {{.Type = std::string(domain::kContentText), .Text = std::move(text)}};
  return message;
}

domain::ContextBlock block(std::string name, std::string_view role, size_t count) {
  return {.Name = std::move(name), .Role = std::string(role), .MessageCount = static_cast<int64_t>(count)};
}

// Uses the settings frozen for the run where there are any, so that extensions see the same
// settings as the rest of the run; otherwise the defaults.
extensions::ContextRequest contextRequest(const Runtime& runtime, const domain::AgentState& state) {
  auto frozen = runtime.snapshot(state);
  return {.Conversation = state.Conversation,
          .Agent = state.AgentConfig,
          .Settings = frozen ? frozen->Settings : domain::DefaultSettings()};
}

// The agent's thread context as the extensions give it now; an empty list without extensions.
base::Result<std::vector<domain::Message>> loadThreadContext(const base::Context& ctx, Runtime* runtime,
                                                             const domain::AgentState& state) {
  if (runtime == nullptr || !runtime->Extensions()) return std::vector<domain::Message>{};
  VELMAR_ASSIGN_OR_RETURN(
      const std::vector<extensions::ContextContribution> contributions,
      runtime->Extensions()->ContributeThreadContext(ctx, contextRequest(*runtime, state)));
  std::vector<domain::Message> messages;
  for (size_t i = 0; i < contributions.size(); ++i) {
    // The ID prefix is what replaceThreadContextMessages looks for when it removes the old thread
    // context, so it must stay in step with that function.
    domain::Message message =
        contextMessage(state, std::string(kThreadContextMessagePrefix) + std::to_string(i), contributions[i].Text);
    message.ContextOnly = true;
    messages.push_back(std::move(message));
  }
  return messages;
}

// Appends the message and its block, unless the text is empty.
void appendPart(domain::RunContextSnapshot& snapshot, domain::Message message, std::string block_name) {
  // Needs a message with at least one content part, as contextMessage builds it.
  if (message.Content.front().Text.empty()) return;
  snapshot.Messages.push_back(std::move(message));
  snapshot.Blocks.push_back(block(std::move(block_name), domain::kContextRoleConversation, 1));
}

// A failed call leaves out the contributions of all extensions for this run, with a warning, and
// the run goes on.
void appendExtensionContext(const base::Context& ctx, Runtime& runtime, const domain::AgentState& state,
                            domain::RunContextSnapshot& snapshot) {
  if (!runtime.Extensions()) return;
  auto contributions = runtime.Extensions()->ContributeContext(ctx, contextRequest(runtime, state));
  if (!contributions) {
    runtime.runLogger(ctx, &state)
        .Warn("扩展上下文组装失败，本次 run 跳过该扩展",
              {{"operation", "extension_context"}, logging::ErrorAttr(contributions.error())});
    return;
  }
  for (size_t i = 0; i < contributions->size(); ++i) {
    const extensions::ContextContribution& contribution = (*contributions)[i];
    // The index counts contributions, not added messages, so IDs can have gaps: the texts "a", ""
    // and "c" give extension-context-0 and extension-context-2.
    appendPart(snapshot,
               contextMessage(state, std::string(kExtensionContextPrefix) + std::to_string(i), contribution.Text),
               "extension:" + contribution.Name);
  }
}

void appendThreadContext(const base::Context& ctx, Runtime& runtime, domain::AgentState& state,
                         domain::RunContextSnapshot& snapshot) {
  // The flag is set only after a successful load. A failure is therefore tried again at the next
  // PrepareRunContext, while a successful empty answer counts as loaded and is not asked for
  // again.
  if (!state.ThreadContextInitialized) {
    if (auto thread = loadThreadContext(ctx, &runtime, state)) {
      state.ThreadContextMessages = std::move(*thread);
      state.ThreadContextInitialized = true;
    } else {
      runtime.runLogger(ctx, &state)
          .Warn("扩展线程上下文组装失败，本 Session 暂不注入",
                {{"operation", "extension_thread_context"}, logging::ErrorAttr(thread.error())});
    }
  }
  // With no messages there is no block either. Otherwise a single block covers the whole thread
  // context and carries its message count.
  if (state.ThreadContextMessages.empty()) return;
  snapshot.Messages.insert(snapshot.Messages.end(), state.ThreadContextMessages.begin(),
                           state.ThreadContextMessages.end());
  snapshot.Blocks.push_back(block("thread_context", domain::kContextRoleConversation, state.ThreadContextMessages.size()));
}

// Without a frozen snapshot the text is empty, and appendPart then adds neither message nor block.
std::string pluginMentions(const Runtime& runtime, const domain::AgentState& state) {
  auto frozen = runtime.snapshot(state);
  if (!frozen) return "";
  return renderExplicitPluginMentions(state, {.Installations = frozen->Settings.Plugins.Installations,
                                              .Tools = frozen->ToolSpecs,
                                              .Environment = runtime.skillEnvironment()});
}

// Takes a mutable state because appendThreadContext keeps the loaded thread context in it. The
// order of the steps is the order in which the model reads the parts.
domain::RunContextSnapshot assembleRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) {
  domain::RunContextSnapshot snapshot;
  if (runtime != nullptr) {
    if (std::string prompt = runtime->systemPrompt(state); !prompt.empty()) {
      snapshot.Messages.push_back(contextMessage(state, std::string(kSystemContextMessageID), std::move(prompt)));
      snapshot.Blocks.push_back(block("system_prompt", domain::kContextRoleStable, 1));
    }
    appendExtensionContext(ctx, *runtime, state, snapshot);
    appendThreadContext(ctx, *runtime, state, snapshot);
    // The stores are dereferenced below, so the board is rendered only when the set is complete.
    if (const RuntimeStores& stores = runtime->Stores(); stores.Complete()) {
      appendPart(snapshot,
                 contextMessage(
                     state, std::string(kBoardContextMessageID),
                     renderTeamBoardContext(ctx, *stores.Employees, *stores.TeamTasks, state.AgentConfig)),
                 "team_board_context");
    }
    appendPart(snapshot,
               contextMessage(state, std::string(kPluginMentionsMessageID), pluginMentions(*runtime, state)),
               "explicit_plugin_mentions");
    // This block counts messages that are not in snapshot.Messages, so the counts of the blocks
    // can add up to more than the snapshot holds: with a prompt, one thread message and a history
    // of two, the blocks say 4 and the snapshot has 2.
    if (!state.Messages.empty()) {
      snapshot.Blocks.push_back(block("conversation_messages", domain::kContextRoleConversation, state.Messages.size()));
    }
  }
  // The history is not copied in: it follows the parts from the state's messages (a source count
  // of 0), which a run only appends to, so each model call copies it once, not twice.
  return snapshot;
}

// A fresh thread context inside the compacted list; the current one when the extensions fail (which
// needs a runtime: without one the thread context is empty).
void refreshThreadContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state,
                          ContextCompressionResult& result) {
  std::vector<domain::Message> thread;
  if (auto loaded = loadThreadContext(ctx, runtime, state)) {
    thread = std::move(*loaded);
  } else {
    thread = state.ThreadContextMessages;
    runtime->runLogger(ctx, &state)
        .Warn("上下文压缩后刷新线程上下文失败，继续使用原快照",
              {{"operation", "extension_thread_context_refresh"}, logging::ErrorAttr(loaded.error())});
  }
  // The state keeps the same list that goes into the compacted messages, so the next run starts
  // with it and does not ask the extensions again.
  state.ThreadContextMessages = thread;
  state.ThreadContextInitialized = true;
  result.Messages = replaceThreadContextMessages(std::move(result.Messages), thread);
}

// From here on the snapshot stands for the whole history so far. If the history has 7 messages now
// and 9 at the next call, only the last 2 follow the compacted list. The snapshot's blocks, run ID
// and creation time stay as prepared.
void installCompressedRunContext(Runtime* runtime, domain::AgentState& state, const ContextCompressionResult& result) {
  state.RunContextSnapshot.Messages = result.Messages;
  state.RunContextSnapshot.SourceMessageCount = static_cast<int64_t>(state.Messages.size());
  if (runtime == nullptr) return;
  if (auto frozen = runtime->snapshot(state)) {
    // The ledger still holds the usage from before the compaction. Without the new estimate the
    // next count could start from that number and reach the trigger again.
    frozen->TokenLedger = {.InputTokens = result.PostTokens,
                           .ContextWindow = result.ContextWindow < 1 ? state.ContextWindow : result.ContextWindow,
                           .Estimated = true,
                           .Known = true};
  }
}

// The failure event goes out with the error it reports; its own publishing error is ignored.
base::Error publishAutoCompactFailed(const base::Context& ctx, Runtime* runtime, const domain::AgentState& state,
                                     base::Error err) {
  if (runtime != nullptr) {
    (void)runtime->publish(ctx, domain::kEventAutoCompactFailed, state.Run.ID,
                           {{"agentId", state.AgentConfig.ID}, {"error", err.Text()}});
  }
  return err;
}

// Storing needs the summary text, the message that carries it and the last message it covers. A
// changed result that lacks one of them still replaces the run's snapshot, but is not stored.
bool persistable(const ContextCompressionResult& result) {
  return !base::TrimSpace(result.Summary).empty() && !result.SummaryMessage.ID.empty() && !result.ThroughMessageID.empty();
}

}  // namespace

std::vector<domain::Message> contextCandidateMessages(const domain::AgentState& state) {
  const domain::RunContextSnapshot& snapshot = state.RunContextSnapshot;
  // An empty snapshot means the whole history, whatever SourceMessageCount says.
  if (snapshot.Messages.empty()) return state.Messages;
  std::vector<domain::Message> messages = snapshot.Messages;
  const auto history = static_cast<int64_t>(state.Messages.size());
  // A count outside 0 to history is taken as the whole history, so nothing is appended and the
  // iterator below stays in range. With 7 messages, a count of 3 appends the last four, while 8
  // and -1 append none.
  const int64_t from =
      snapshot.SourceMessageCount < 0 || snapshot.SourceMessageCount > history ? history : snapshot.SourceMessageCount;
  messages.insert(messages.end(), state.Messages.begin() + from, state.Messages.end());
  return messages;
}

std::vector<domain::Message> replaceThreadContextMessages(std::vector<domain::Message> messages,
                                                          const std::vector<domain::Message>& thread) {
  // Old thread messages go wherever they stand, not just at the head. This comes before the search
  // because erasing would invalidate the iterator found there.
  std::erase_if(messages, [](const domain::Message& m) { return m.ID.starts_with(kThreadContextMessagePrefix); });
  // A list that starts with another role gets the thread context at its very front; a list of
  // system messages alone gets it at the end.
  const auto head_end = std::ranges::find_if(messages, [](const domain::Message& m) { return m.Role != domain::kRoleSystem; });
  messages.insert(head_end, thread.begin(), thread.end());
  return messages;
}

ContextCompressionConfig contextCompressionConfig(const ContextCompressionConfig& configured, const Runtime* runtime,
                                                  const domain::AgentState& state) {
  ContextCompressionConfig config = configured;
  // The first positive window wins. The window and the trigger share are settled before
  // normalising, which fills in what is still unset, such as the number of kept calls.
  if (config.ContextWindow <= 0) config.ContextWindow = state.ContextWindow;
  if (config.ContextWindow <= 0 && runtime != nullptr) config.ContextWindow = runtime->ContextWindow();
  if (config.ContextWindow <= 0) config.ContextWindow = kAssumedContextWindow;
  if (config.TriggerTokenPercent <= 0) config.TriggerTokenPercent = 0.5;
  return normalizeContextCompressionConfig(config, runtime, &state);
}

base::Status DefaultContextManager::FinishRunContext(const base::Context&, Runtime*, domain::AgentState&) {
  return base::Ok();
}

base::Status DefaultContextManager::PrepareRunContext(const base::Context& ctx, Runtime* runtime,
                                                      domain::AgentState& state) {
  // The new snapshot is built completely and then replaces the old one, so a compacted snapshot
  // from an earlier run does not carry over.
  domain::RunContextSnapshot snapshot = assembleRunContext(ctx, runtime, state);
  snapshot.RunID = state.Run.ID;
  snapshot.SourceMessageCount = 0;
  snapshot.CreatedAt = clockOf(runtime).Now().UTC();
  state.RunContextSnapshot = std::move(snapshot);
  return base::Ok();
}

// Works on a copy of the candidates: below the trigger point neither snapshot nor ledger changes,
// and no event is published.
base::Result<std::vector<domain::Message>> DefaultContextManager::ModelMessages(const base::Context& ctx,
                                                                                Runtime* runtime,
                                                                                domain::AgentState& state) {
  std::vector<domain::Message> candidates = contextCandidateMessages(state);
  const ContextCompressionConfig config = contextCompressionConfig(Compression, runtime, state);
  // Holding the shared pointer keeps the ledger alive while its address is in use. Without a
  // frozen snapshot the ledger is null and the tokens are estimated from the list.
  std::shared_ptr<runSnapshot> frozen = runtime != nullptr ? runtime->snapshot(state) : nullptr;
  VELMAR_ASSIGN_OR_RETURN(const int64_t tokens, compactionTokenCount(ctx, frozen ? &frozen->TokenLedger : nullptr,
                                                                     candidates, state.ContextWindow));
  // The product is cut to a whole number and reaching it is enough: a window of 15 at 0.5 gives 7,
  // so 7 tokens compact and 6 do not.
  const auto trigger = static_cast<int64_t>(static_cast<double>(config.ContextWindow) * config.TriggerTokenPercent);
  if (tokens < trigger) return sanitizeToolMessageSequence(std::move(candidates), clockOf(runtime));

  // Without a runtime there is nobody to publish to, and success lets compaction work all the
  // same.
  const auto publish = [&](std::string_view type, const base::AnyJson& payload) -> base::Status {
    return runtime != nullptr ? runtime->publish(ctx, type, state.Run.ID, payload) : base::Ok();
  };
  // If this event cannot be published, the call fails before the compressor runs and no failure
  // event follows.
  VELMAR_TRY(publish(domain::kEventAutoCompactStart,
                     {{"agentId", state.AgentConfig.ID}, {"keepRecentModelCalls", config.KeepRecentModelCalls}}));

  DefaultContextCompressor default_compressor;
  ContextCompressor& compressor = Compressor ? *Compressor : default_compressor;
  auto compressed = compressor.Compress(ctx, runtime, &state, candidates, config);
  if (!compressed) return base::Fail(publishAutoCompactFailed(ctx, runtime, state, compressed.error()));
  ContextCompressionResult result = std::move(*compressed);
  // Runs for unchanged results too, since they are also handed to the model, and ahead of the
  // installation, so that the snapshot holds the sanitised list.
  result.Messages = sanitizeToolMessageSequence(std::move(result.Messages), clockOf(runtime));

  if (result.Changed) {
    // Comes before the estimate, because the new thread context may differ in size from the old
    // one and PostTokens has to count it.
    refreshThreadContext(ctx, runtime, state, result);
    auto post = estimateMessageTokens(ctx, result.Messages);
    if (!post) return base::Fail(publishAutoCompactFailed(ctx, runtime, state, post.error()));
    result.PostTokens = *post;
    if (persistable(result)) {
      if (runtime == nullptr) return base::Fail(ErrMissingRuntimeDependency);
      auto stored = runtime->persistContextCompaction(ctx, state, config.KeepRecentModelCalls, result);
      if (!stored) return base::Fail(publishAutoCompactFailed(ctx, runtime, state, stored.error()));
      // The values recorded by the store replace the compressor's own, so the done event reports
      // what was really stored.
      result.SummarizedMessageCount = stored->SummarizedMessageCount;
      result.ThroughMessageID = stored->ThroughMessageID;
      result.Persisted = true;
    }
    // Placed after the estimate and the storing, so that a failure in either returns with the old
    // snapshot still in use.
    installCompressedRunContext(runtime, state, result);
  }
  // Published for unchanged results as well, so a start is followed by a done. If publishing fails
  // here, the call fails although the snapshot is already replaced.
  VELMAR_TRY(publish(domain::kEventAutoCompactDone,
                     contextCompressionEventPayload(state.AgentConfig.ID, config.KeepRecentModelCalls, result)));
  // A member of a local object is not moved implicitly on return, so the move avoids copying the
  // list.
  return std::move(result.Messages);
}

}  // namespace velmar::runtime
