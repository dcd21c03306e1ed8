/*
 * Rewrites what a run produces so that it appears as a self-review. The conversation wrapper
 * captures the assistant's answer in the shared state, and the event wrappers pass each event
 * through translateEvent, which saves that answer when the assistant completes. The answer must
 * therefore be captured before the completion event arrives. The model wrappers work apart from
 * this state and only keep tools out.
 */
#include "internal/application/selfreview/review_wrappers.h"

#include "internal/base/json.h"
#include "internal/domain/id.h"

namespace velmar::application::selfreview {
namespace {

// A new event of the review beside the incoming one: its run, conversation and time.
domain::Event reviewEvent(const domain::Event& incoming, std::string_view type, base::AnyJson payload) {
  return {.ID = domain::NewID("evt"),
          .Type = std::string(type),
          .RunID = incoming.RunID,
          .ConversationID = incoming.ConversationID,
          .Payload = std::move(payload),
          .CreatedAt = incoming.CreatedAt};
}

// Hands each event to forward in order; the first failure stops and is returned.
template <class Forward>
base::Status forwardEach(const std::vector<domain::Event>& events, Forward forward) {
  // An empty list never calls forward and returns Ok, which is how a dropped event counts as
  // handled.
  for (const domain::Event& event : events) VELMAR_TRY(forward(event));
  return base::Ok();
}

}  // namespace

void selfReviewState::captureAssistant(const domain::Message& message) {
  // Stays empty when the message has no text block, so such a message also clears an earlier
  // capture. The search runs before the lock is taken, which then covers only the move.
  std::string text;
  for (const domain::ContentBlock& block : message.Content) {
    if (block.Type == domain::kContentText) {
      text = block.Text;
      break;
    }
  }
  std::lock_guard lock(mu_);
  text_ = std::move(text);
}

base::Result<selfReviewState::Completion> selfReviewState::complete(const base::Context& ctx) {
  // Held during the save as well: the replay store and the publisher may both complete the same
  // review, and the second must wait and find completed_ set instead of appending again.
  std::lock_guard lock(mu_);
  if (!completed_) {
    if (log_) {
      // A failure returns from here, before completed_ is set, which is what lets the next call
      // retry.
      VELMAR_ASSIGN_OR_RETURN(path_, log_->AppendSelfReview(ctx, conversation_id_, text_));
    }
    completed_ = true;
  }
  return Completion{.text = text_, .path = path_};
}

std::vector<domain::Event> translateEvent(const base::Context& ctx, selfReviewState& state,
                                          const domain::Event& event) {
  if (event.Type == domain::kEventRunStarted) {
    return {event, reviewEvent(event, domain::kEventSelfReviewStarted, {{"message", "Self review started"}})};
  }
  if (event.Type == domain::kEventAssistantDelta) {
    // A copy with only the type changed, so the delta keeps its ID, run and payload.
    domain::Event delta = event;
    delta.Type = std::string(domain::kEventSelfReviewDelta);
    return {delta};
  }
  if (event.Type == domain::kEventAssistantThinking) return {};
  if (event.Type == domain::kEventAssistantCompleted) {
    // The text comes from the state, not from this event's payload.
    auto completion = state.complete(ctx);
    if (!completion) return {reviewEvent(event, domain::kEventRunFailed, {{"error", completion.error().Text()}})};
    return {reviewEvent(event, domain::kEventSelfReviewCompleted,
                        {{"path", completion->path}, {"text", completion->text}})};
  }
  return {event};
}

base::Result<std::unique_ptr<llm::Stream>> selfReviewLLM::Stream(const base::Context& ctx,
                                                                 const llm::Request& request) {
  // Only these three fields are carried over, so a field later added to llm::Request does not
  // reach the model until it is named here.
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<llm::Stream> stream,
                          inner_->Stream(ctx, {.Model = request.Model,
                                               .ReasoningEffort = request.ReasoningEffort,
                                               .Messages = request.Messages}));
  return std::unique_ptr<llm::Stream>(std::make_unique<selfReviewStream>(std::move(stream)));
}

base::Result<llm::Chunk> selfReviewStream::Recv() {
  for (;;) {
    // An error from the inner stream leaves the loop here; only tool-call chunks make it read on.
    VELMAR_ASSIGN_OR_RETURN(llm::Chunk chunk, inner_->Recv());
    if (chunk.Type != llm::kChunkToolCall) return chunk;
  }
}

base::Status selfReviewConversations::AddMessage(const base::Context& ctx, const domain::Message& message) {
  // Both conditions must hold: a user message, or a message of another conversation, is still
  // stored.
  if (message.ConversationID == state_->conversationID() && message.Role == domain::kRoleAssistant) {
    state_->captureAssistant(message);
    return base::Ok();
  }
  return ForwardingConversationStore::AddMessage(ctx, message);
}

base::Status selfReviewReplayStore::AppendEvent(const base::Context& ctx, const domain::Event& event) {
  // Returns before translateEvent, so without an inner log this wrapper never triggers the save.
  if (!inner_) return base::Ok();
  return forwardEach(translateEvent(ctx, *state_, event),
                     [&](const domain::Event& e) { return inner_->AppendEvent(ctx, e); });
}

base::Result<std::vector<domain::Event>> selfReviewReplayStore::ListRunEvents(const base::Context& ctx,
                                                                              std::string_view run_id) {
  if (!inner_) return std::vector<domain::Event>{};
  return inner_->ListRunEvents(ctx, run_id);
}

base::Status selfReviewPublisher::Publish(const base::Context& ctx, const domain::Event& event) {
  if (!inner_) return base::Ok();
  return forwardEach(translateEvent(ctx, *state_, event),
                     [&](const domain::Event& e) { return inner_->Publish(ctx, e); });
}

}  // namespace velmar::application::selfreview
