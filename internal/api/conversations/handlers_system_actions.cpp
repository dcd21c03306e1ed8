// The composer's two commands that are not chat: "/self-review" (one agent reviews its own working
// environment) and "/compress" (one agent's context is compressed now). Each stores a context-only
// system message with a turn already "running" and starts a tracked job on the run engine; the
// agent's next queued turn starts when the job ends. The busy check and the storing happen under
// the gateway's delivery lock, so two requests, or a request and a delivery, never both start work
// for one agent.
#include <string>
#include <string_view>

#include "internal/api/conversations/chat_targets.h"
#include "internal/api/conversations/routes.h"
#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/request_diagnostics.h"
#include "internal/application/selfreview/self_review.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/diagnostics.h"
#include "internal/domain/id.h"
#include "internal/gateway/diagnostics.h"
#include "internal/gateway/ids.h"
#include "internal/runtime/runtime.h"
#include "internal/runtracking/run_tracker.h"
#include "internal/store/conversation_store.h"
#include "internal/store/turn_store.h"

namespace velmar::api::conversations {
namespace {

constexpr std::string_view kChannelSelfReview = "self_review";
constexpr std::string_view kChannelContextCompression = "context_compression";
constexpr std::string_view kSelfReviewNote = "<system message> 用户启动了会话自审。";
constexpr std::string_view kCompressionNote = "<system message> 用户启动了手动上下文压缩。";
// "turn" + 24 hex digits, never derived from the message's ID.
constexpr std::string_view kSystemActionTurnIDPrefix = "turn";

const base::Error kErrAgentWorking = base::Error::New("该员工正在工作，请稍后再试", base::ErrorKind::kConflict);
const base::Error kErrNoSelfReviewService =
    base::Error::New("会话自审服务暂不可用", base::ErrorKind::kUnavailable);
const base::Error kErrNoCompressionService =
    base::Error::New("上下文压缩服务暂不可用", base::ErrorKind::kUnavailable);
const base::Error kErrNoCompressionTarget =
    base::Error::New("请先选择需要压缩上下文的员工", base::ErrorKind::kInvalidArgument);
const base::Error kErrCompressionTargetUnknown =
    base::Error::New("当前会话中没有这个员工", base::ErrorKind::kInvalidArgument);

struct CreateSelfReviewRequest {
  std::string AgentID;
  std::string ReasoningEffort;
  std::string Prompt;
  domain::Diagnostics Diagnostics;
};

constexpr auto JsonFields(std::type_identity<CreateSelfReviewRequest>) {
  using base::JsonField;
  using R = CreateSelfReviewRequest;
  return std::tuple{JsonField("agent_id", &R::AgentID), JsonField("reasoning_effort", &R::ReasoningEffort),
                    JsonField("prompt", &R::Prompt), JsonField("diagnostics", &R::Diagnostics)};
}

struct CreateContextCompressionRequest {
  std::string AgentID;
  std::string ReasoningEffort;
  domain::Diagnostics Diagnostics;
};

constexpr auto JsonFields(std::type_identity<CreateContextCompressionRequest>) {
  using base::JsonField;
  using R = CreateContextCompressionRequest;
  return std::tuple{JsonField("agent_id", &R::AgentID), JsonField("reasoning_effort", &R::ReasoningEffort),
                    JsonField("diagnostics", &R::Diagnostics)};
}

// The trigger message and the "running" turn of the work, at the clock's time; ctx carries the
// capture level and the request's trace.
gateway::SystemActionWork systemActionWork(const base::Context& ctx, const base::Clock& clock,
                                           std::string_view conversation_id, std::string_view agent_id,
                                           std::string_view channel, std::string_view note,
                                           std::string_view reasoning_effort) {
  const base::Time now = clock.Now().UTC();
  const domain::ID message_id = domain::NewID(gateway::kMessageIDPrefix);
  gateway::SystemActionWork work;
  work.Message = {.ID = message_id,
                  .ConversationID = std::string(conversation_id),
                  .AgentID = std::string(agent_id),
                  .Role = std::string(domain::kRoleSystem),
                  .Content = {domain::ContentBlock{.Type = std::string(domain::kContentText), .Text = std::string(note)}},
                  .ContextOnly = true,
                  .CreatedAt = now};
  work.Turn = {.ID = domain::NewID(kSystemActionTurnIDPrefix),
               .ConversationID = std::string(conversation_id),
               .AgentID = std::string(agent_id),
               .TriggerMessageID = message_id,
               .Source = {.Kind = std::string(domain::kTurnSourceSystemAction),
                          .Channel = std::string(channel),
                          .SourceMessageID = message_id},
               .Status = std::string(domain::kRunRunning),
               .ReasoningEffort = std::string(reasoning_effort),
               .Diagnostics = gateway::diagnosticsFromContext(ctx),
               .TraceOrigin = gateway::traceOriginFromContext(ctx),
               .CreatedAt = now,
               .StartedAt = now};
  return work;
}

// A refused start: the agent is working (in the chairman's words), or the store failed.
void writeStartError(httpserver::ResponseWriter& w, const base::Error& err) {
  writeError(w, base::Is(err, gateway::ErrAgentBusy) ? kErrAgentWorking : err);
}

}  // namespace

void ConversationRoutes::handleCreateSelfReview(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                std::string_view id) {
  CreateSelfReviewRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  if (!requestDiagnostics(w, r, req.Diagnostics.Capture)) return;
  if (!engine_) return writeError(w, kErrNoSelfReviewService);
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  if (!req.ReasoningEffort.empty()) {
    // The conversation's default effort from now on; the review goes ahead whether or not it was kept.
    (void)changeConversation(r.Context(), id,
                             [&](domain::Conversation& c) { c.ReasoningEffort = req.ReasoningEffort; });
  }
  std::string target(base::TrimSpace(req.AgentID));
  if (target.empty()) target = firstParticipant(*conversation);
  if (!isParticipant(*conversation, target)) return writeError(w, notParticipant(target));

  const gateway::SystemActionWork work = systemActionWork(
      r.Context(), *clock_, id, target, kChannelSelfReview, kSelfReviewNote, req.ReasoningEffort);
  const application::selfreview::Input input{.RunID = domain::NewID(gateway::kRunIDPrefix),
                                             .TurnID = work.Turn.ID,
                                             .TriggerMessageID = work.Message.ID,
                                             .ConversationID = std::string(id),
                                             .AgentID = target,
                                             .ReasoningEffort = req.ReasoningEffort,
                                             .Prompt = req.Prompt};
  auto started = gateway_->StartSystemActionTurn(r.Context(), work, [&] {
    return tracker_->StartManagedRun(
        input.RunID, work.Turn.TraceOrigin.Traceparent,
        [engine = engine_, tracker = tracker_, log = self_reviews_, input](const base::Context& ctx) {
          auto reviewed = application::selfreview::Run(ctx, *engine, input, log);
          // A review that ended before its run was finished (cancelled early, say) is finished here.
          if (!reviewed) (void)tracker->FinishUnstartedRun(base::Context::Background(), input.RunID, reviewed.error());
          tracker->WakeNextTurnWhileRunning(input.ConversationID, input.AgentID);
        });
  });
  if (!started) return writeStartError(w, started.error());
  if (!*started) {
    // The server is stopping. No run record exists for the recovery to find, so the turn is ended
    // now, or it would hold the agent's queue after the next start.
    domain::ConversationTurn abandoned = work.Turn;
    abandoned.Status = std::string(domain::kRunCancelled);
    abandoned.FinishedAt = clock_->Now().UTC();
    abandoned.Error = std::string(runtracking::kAbandonedRunError);
    (void)turns_->UpdateConversationTurn(base::WithoutCancel(r.Context()), abandoned);
  }
  writeJSON(w, 200, base::Json{{"run", queuedWork(input.RunID, id, target)}});
}

void ConversationRoutes::handleCreateContextCompression(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                        std::string_view id) {
  CreateContextCompressionRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  if (!requestDiagnostics(w, r, req.Diagnostics.Capture)) return;
  if (!engine_) return writeError(w, kErrNoCompressionService);
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  const std::string target(base::TrimSpace(req.AgentID));
  if (target.empty() || target == gateway::kGroupTarget) return writeError(w, kErrNoCompressionTarget);
  if (!isParticipant(*conversation, target)) return writeError(w, kErrCompressionTargetUnknown);

  gateway::SystemActionWork work = systemActionWork(
      r.Context(), *clock_, id, target, kChannelContextCompression, kCompressionNote, req.ReasoningEffort);
  work.Run = domain::Run{.ID = domain::NewID(gateway::kRunIDPrefix),
                         .ConversationID = std::string(id),
                         .AgentID = target,
                         .TurnID = work.Turn.ID,
                         .Diagnostics = work.Turn.Diagnostics,
                         .TraceOrigin = work.Turn.TraceOrigin,
                         .Status = std::string(domain::kRunQueued),
                         .CreatedAt = clock_->Now().UTC()};
  auto started = gateway_->StartSystemActionTurn(r.Context(), work, [&] {
    // A refusal (the server is stopping) leaves the run "queued"; the next start-up cancels it with
    // its turn.
    return tracker_->StartManagedRun(
        work.Run->ID, work.Turn.TraceOrigin.Traceparent,
        [engine = engine_, tracker = tracker_, run = *work.Run,
         effort = req.ReasoningEffort](const base::Context& ctx) {
          auto compressed = engine->CompressAgentContext(ctx, run, effort);
          // A compression that failed before it took the run (no model, say) is finished here.
          if (!compressed) (void)tracker->FinishUnstartedRun(base::Context::Background(), run.ID, compressed.error());
          tracker->WakeNextTurnWhileRunning(run.ConversationID, run.AgentID);
        });
  });
  if (!started) return writeStartError(w, started.error());
  writeJSON(w, 200, base::Json{{"run", queuedWork(work.Run->ID, id, target)}});
}

}  // namespace velmar::api::conversations
