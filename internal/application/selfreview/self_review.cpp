/*
 * Runs a self-review: a fork of the conversation's agent is asked to critique its working
 * environment, on a copy of the engine whose wiring goes through the review wrappers. Run checks
 * the dependencies, creates the shared state, builds the copied engine, prepares the fork and then
 * starts it. The reviewed agent and the original engine stay in use only for looking up the agent
 * and for ending a run that could not start.
 */
#include "internal/application/selfreview/self_review.h"

#include <memory>
#include <utility>

#include "internal/application/selfreview/review_wrappers.h"
#include "internal/runtime/errors.h"
#include "internal/runtime/runtime.h"

namespace velmar::application::selfreview {
namespace {

// The same ID in every review; the message is appended to the fork and not to the reviewed agent.
constexpr std::string_view kReviewMessageID = "self-review-user";

constexpr std::string_view kCritiquePrompt =
    "You are running inside a harness that was built for you. Looking back at this conversation, what "
    "about the environment you work in feels awkward, inefficient or worth improving? "
    "Keep to the harness, the runtime, tools, permissions, context management, workflow and front-end "
    "interaction. "
    "Answer in natural English, not JSON. Be specific and actionable, and separate high-value "
    "improvements from lower-priority experience issues. "
    "Do not evaluate the user's request, do not continue the task, and do not request or call tools. "
    "For each issue, give evidence where you can, such as tool failures, repeated attempts, missing "
    "output, permission friction, context compaction, waiting time, file paths, command results or "
    "user-interface behaviour.";

// Opens with a blank line to set the user's concerns apart from the fixed prompt.
constexpr std::string_view kExtraConcernMarker = "\n\n用户在本次自审中额外要求关注以下问题：\n";

// The engine, copied with the review's wrappers in place of its model client, conversation store,
// event log and publisher, and without the outbound channel, the inbox and the live-only publisher.
std::unique_ptr<runtime::Runtime> reviewRuntime(runtime::Runtime& runtime, const std::shared_ptr<selfReviewState>& state) {
  return runtime.CopyWiring([&state](runtime::RuntimeOptions& wiring) {
    // Each wrapper takes the current value as its inner one before the assignment replaces it, so
    // the original stays reachable behind the wrapper.
    wiring.LLM = std::make_shared<selfReviewLLM>(wiring.LLM);
    wiring.Stores.Conversations =
        std::make_shared<selfReviewConversations>(wiring.Stores.Conversations, state);
    wiring.EventLog = std::make_shared<selfReviewReplayStore>(wiring.EventLog, state);
    wiring.Events = std::make_shared<selfReviewPublisher>(wiring.Events, state);
    // No translating wrapper exists for this publisher, so events sent to it would go out in their
    // untranslated form.
    wiring.LiveEvents = nullptr;
    wiring.Outbound = nullptr;
    wiring.Inbox = nullptr;
  });
}

// The review's agent: a fork of the reviewed one, with the critique asked for in memory, run by
// reviewing.
base::Result<std::shared_ptr<agent::Agent>> reviewAgent(const base::Context& ctx, runtime::Runtime& runtime,
                                                        runtime::Runtime& reviewing, const Input& input) {
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<agent::Agent> reviewed,
                          runtime.SessionManager().GetAgent(ctx, input.ConversationID, input.AgentID,
                                                            input.ReasoningEffort));
  // The prompt and the runner below are set on the fork, so the reviewed agent keeps its own
  // history and engine.
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<agent::Agent> fork, reviewed->Fork(ctx));
  VELMAR_TRY(fork->AppendUserText(ctx, kReviewMessageID, critiquePrompt(input.Prompt)));
  VELMAR_TRY(fork->WithRunner(ctx, &reviewing));
  return fork;
}

}  // namespace

std::string critiquePrompt(std::string_view extra) {
  std::string prompt(kCritiquePrompt);
  // An empty extra returns the fixed prompt alone, without a marker that has nothing after it;
  // "slow builds" gives the prompt, the marker and then "slow builds".
  if (!extra.empty()) {
    prompt += kExtraConcernMarker;
    prompt += extra;
  }
  return prompt;
}

base::Result<domain::Run> Run(const base::Context& ctx, runtime::Runtime& runtime, const Input& input,
                              std::shared_ptr<store::SelfReviewStore> log) {
  // selfReviewLLM calls its inner client without a null check, so a missing client must be refused
  // before the wrappers are built. The event wrappers accept a null inner one.
  if (!runtime.Stores().Complete() || !runtime.LLM()) return base::Fail(runtime::ErrMissingRuntimeDependency);
  auto state = std::make_shared<selfReviewState>(input.ConversationID, std::move(log));
  // The fork receives a plain pointer to this engine, so it must stay alive until the fork's Run
  // returns. Declared before fork, it is also destroyed after it.
  std::unique_ptr<runtime::Runtime> reviewing = reviewRuntime(runtime, state);
  auto fork = reviewAgent(ctx, runtime, *reviewing, input);
  // The original engine records the failure, outside the review's event translation. Its own
  // result is discarded so that the caller gets the error that stopped the fork.
  if (!fork) {
    // No engine took the run, so nothing else would end it: its turn would hold the agent's queue.
    (void)runtime.FailUnstartedRun(ctx,
                                   {.ID = input.RunID,
                                    .ConversationID = input.ConversationID,
                                    .AgentID = input.AgentID,
                                    .TurnID = input.TurnID},
                                   fork.error());
    return base::Fail(fork.error());
  }
  return (*fork)->Run(ctx, {.RunID = input.RunID, .TurnID = input.TurnID, .TriggerMessageID = input.TriggerMessageID});
}

}  // namespace velmar::application::selfreview
