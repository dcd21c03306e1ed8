// The self-review: one agent of a conversation criticises the working environment it runs in (the
// harness, runtime, tools, permissions, context handling, workflow and front end), with its own
// history as evidence, and without touching the conversation. The agent is forked, the critique is
// asked for as one extra in-memory user message, the model is offered no tools, the answer is not
// stored as a message, and its text is appended to the self-review log ("self-review-<conversation>.md"
// beside the settings file). The run itself is an ordinary run of the run engine, with its record and events;
// on their way out "run.started" is followed by "self_review.started", "assistant.delta" becomes
// "self_review.delta", "assistant.thinking" is dropped and "assistant.completed" becomes
// "self_review.completed" {"path", "text"} (or "run.failed" {"error"} when the file cannot be
// written).
//
// The API server's self-review endpoint calls Run in a task of its own once it has prepared the
// run, turn and trigger IDs.
//
// Errors: the session manager's and the fork's (the run and its turn are then ended "failed" with
// the error's text and "run.failed" is published, so the agent's queue moves on), and the run
// engine's.
//
// Thread-safety: Run may be called from any thread, for any number of reviews at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/domain/id.h"
#include "internal/domain/run.h"

namespace velmar::runtime {
class Runtime;
}  // namespace velmar::runtime

namespace velmar::store {
class SelfReviewStore;
}  // namespace velmar::store

namespace velmar::application::selfreview {

struct Input {
  domain::ID RunID;
  domain::ID TurnID;
  domain::ID TriggerMessageID;
  domain::ID ConversationID;
  std::string AgentID;  // the participant to review
  std::string ReasoningEffort;
  std::string Prompt;  // the user's extra concern; appended to the critique prompt when not empty

  bool operator==(const Input&) const = default;
};

constexpr auto JsonFields(std::type_identity<Input>) {
  using base::JsonField;
  return std::tuple{JsonField("runId", &Input::RunID),
                    JsonField("turnId", &Input::TurnID),
                    JsonField("triggerMessageId", &Input::TriggerMessageID),
                    JsonField("conversationId", &Input::ConversationID),
                    JsonField("agentId", &Input::AgentID),
                    JsonField("reasoningEffort", &Input::ReasoningEffort),
                    JsonField("prompt", &Input::Prompt)};
}

// The critique prompt, with the user's extra concern after it when there is one.
std::string critiquePrompt(std::string_view extra);

// Runs the review of the input's agent on runtime and returns the run as it ended; the answer goes to
// log (null: it is kept nowhere, and "self_review.completed" carries an empty path).
base::Result<domain::Run> Run(const base::Context& ctx, runtime::Runtime& runtime, const Input& input,
                              std::shared_ptr<store::SelfReviewStore> log);

}  // namespace velmar::application::selfreview
