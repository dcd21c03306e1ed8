// The wrappers a self-review run puts around the run engine's model client, conversation store, event
// log and publisher: the model gets no tools and its tool calls are dropped, the reviewed agent's
// answer is captured instead of stored, and the run's events are rewritten into the self-review's own.
//
// Ownership: each wrapper shares what it wraps and the review's state. Thread-safety: the state
// takes its lock on every access, so the wrappers may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/event.h"
#include "internal/domain/message.h"
#include "internal/events/publisher.h"
#include "internal/llm/model.h"
#include "internal/store/forwarding_conversation_store.h"
#include "internal/store/self_review_store.h"

namespace velmar::application::selfreview {

// What the wrappers of one review share.
class selfReviewState {
 public:
  // log may be null: the review is then kept nowhere.
  selfReviewState(std::string conversation_id, std::shared_ptr<store::SelfReviewStore> log)
      : conversation_id_(std::move(conversation_id)), log_(std::move(log)) {}

  const std::string& conversationID() const { return conversation_id_; }

  // Keeps the text of the message's first text block (empty when it has none); a later message
  // replaces an earlier one.
  void captureAssistant(const domain::Message& message);

  struct Completion {
    std::string text;
    std::string path;  // empty when nothing was written
  };
  // Saves the captured text once (to the self-review log, when there is one) and returns it with
  // the file's path; a failed save is returned and tried again on the next call.
  base::Result<Completion> complete(const base::Context& ctx);

 private:
  std::mutex mu_;  // guards the fields below
  const std::string conversation_id_;
  std::shared_ptr<store::SelfReviewStore> log_;
  std::string text_;
  std::string path_;
  bool completed_ = false;
};

// The events that the review passes on for one event of its run: "run.started" and then
// "self_review.started"; "assistant.delta" as "self_review.delta"; nothing for
// "assistant.thinking"; "self_review.completed" (or "run.failed" when the save fails) in place of
// "assistant.completed"; any other event unchanged. New events get new IDs and sequence 0.
std::vector<domain::Event> translateEvent(const base::Context& ctx, selfReviewState& state,
                                                        const domain::Event& event);

class selfReviewLLM final : public llm::Client {
 public:
  explicit selfReviewLLM(std::shared_ptr<llm::Client> inner) : inner_(std::move(inner)) {}
  // The request without tools; the stream drops tool calls.
  base::Result<std::unique_ptr<llm::Stream>> Stream(const base::Context& ctx, const llm::Request& request) override;

 private:
  std::shared_ptr<llm::Client> inner_;
};

class selfReviewStream final : public llm::Stream {
 public:
  explicit selfReviewStream(std::unique_ptr<llm::Stream> inner) : inner_(std::move(inner)) {}
  base::Result<llm::Chunk> Recv() override;
  base::Status Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<llm::Stream> inner_;
};

class selfReviewConversations final : public store::ForwardingConversationStore {
 public:
  selfReviewConversations(std::shared_ptr<store::ConversationStore> inner,
                          std::shared_ptr<selfReviewState> state)
      : ForwardingConversationStore(std::move(inner)), state_(std::move(state)) {}
  // An assistant message of the reviewed conversation is captured, not stored.
  base::Status AddMessage(const base::Context& ctx, const domain::Message& message) override;

 private:
  std::shared_ptr<selfReviewState> state_;
};

class selfReviewReplayStore final : public events::ReplayStore {
 public:
  selfReviewReplayStore(std::shared_ptr<events::ReplayStore> inner, std::shared_ptr<selfReviewState> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}
  base::Status AppendEvent(const base::Context& ctx, const domain::Event& event) override;
  base::Result<std::vector<domain::Event>> ListRunEvents(const base::Context& ctx, std::string_view run_id) override;

 private:
  std::shared_ptr<events::ReplayStore> inner_;  // may be null: nothing is kept
  std::shared_ptr<selfReviewState> state_;
};

class selfReviewPublisher final : public events::Publisher {
 public:
  selfReviewPublisher(std::shared_ptr<events::Publisher> inner, std::shared_ptr<selfReviewState> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}
  base::Status Publish(const base::Context& ctx, const domain::Event& event) override;

 private:
  std::shared_ptr<events::Publisher> inner_;  // may be null: nothing is published
  std::shared_ptr<selfReviewState> state_;
};

}  // namespace velmar::application::selfreview
