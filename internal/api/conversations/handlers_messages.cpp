// The web UI's chat entries: a message to one participant or the whole team, steering input for a
// working agent (a pending input), the start of a stored message's turn, and the actions on one
// run (cancel, its event stream). Nothing is stored before the gateway's delivery: a refused
// request leaves no message, turn or run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/conversations/chat_targets.h"
#include "internal/api/conversations/message_content.h"
#include "internal/api/conversations/routes.h"
#include "internal/api/conversations/turn_run_start.h"
#include "internal/api/event_streams.h"
#include "internal/api/json_response.h"
#include "internal/api/message_payload.h"
#include "internal/api/path_helpers.h"
#include "internal/api/query_int.h"
#include "internal/api/read_json.h"
#include "internal/api/request_diagnostics.h"
#include "internal/api/required.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/diagnostics.h"
#include "internal/store/conversation_store.h"
#include "internal/store/run_store.h"

namespace velmar::api::conversations {
namespace {

constexpr std::string_view kRunsPrefix = "/api/runs/";

const base::Error kErrMessageIDRequired =
    base::Error::Sentinel("message_id is required", base::ErrorKind::kInvalidArgument);

// The body of a message and of a pending input (whose "reasoning_effort" is read and not used).
struct ChatInputRequest {
  std::string AgentID;
  std::string Content;
  std::vector<Attachment> Attachments;
  std::vector<domain::PluginMention> PluginMentions;
  std::string ReasoningEffort;
  std::string ToolPermissionMode;
  domain::Diagnostics Diagnostics;
};

constexpr auto JsonFields(std::type_identity<ChatInputRequest>) {
  using base::JsonField;
  using R = ChatInputRequest;
  return std::tuple{JsonField("agent_id", &R::AgentID),
                    JsonField("content", &R::Content),
                    JsonField("attachments", &R::Attachments),
                    JsonField("plugin_mentions", &R::PluginMentions),
                    JsonField("reasoning_effort", &R::ReasoningEffort),
                    JsonField("tool_permission_mode", &R::ToolPermissionMode),
                    JsonField("diagnostics", &R::Diagnostics)};
}

struct WebUICreateRunRequest {
  std::string AgentID;
  std::string MessageID;
  std::string ReasoningEffort;
  std::string ToolPermissionMode;
};

constexpr auto JsonFields(std::type_identity<WebUICreateRunRequest>) {
  using base::JsonField;
  using R = WebUICreateRunRequest;
  return std::tuple{JsonField("agent_id", &R::AgentID), JsonField("message_id", &R::MessageID),
                    JsonField("reasoning_effort", &R::ReasoningEffort),
                    JsonField("tool_permission_mode", &R::ToolPermissionMode)};
}

}  // namespace

// Steps 1 to 7 of a message and of a pending input: the body, the capture level, the conversation,
// the target, the content and the mentions. Nothing when the answer has been written.
struct ConversationRoutes::ChatInput {
  ChatInputRequest Request;
  std::string Target;
  std::vector<domain::ContentBlock> Content;
  std::vector<domain::PluginMention> Mentions;
};

std::optional<ConversationRoutes::ChatInput> ConversationRoutes::readChatInput(httpserver::Request& r,
                                                                               httpserver::ResponseWriter& w,
                                                                               std::string_view id) {
  ChatInput input;
  if (base::Status read = readJSON(r, input.Request); !read) {
    writeError(w, read.error());
    return std::nullopt;
  }
  if (!requestDiagnostics(w, r, input.Request.Diagnostics.Capture)) return std::nullopt;
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) {
    writeError(w, conversation.error());
    return std::nullopt;
  }
  input.Target = base::TrimSpace(input.Request.AgentID).empty() ? firstParticipant(*conversation)
                                                                 : input.Request.AgentID;
  if (input.Target != gateway::kGroupTarget && !isParticipant(*conversation, input.Target)) {
    writeError(w, notParticipant(input.Target));
    return std::nullopt;
  }
  auto content = messageContent(input.Request.Content, input.Request.Attachments);
  if (!content) {
    writeError(w, content.error());
    return std::nullopt;
  }
  input.Content = std::move(*content);
  auto mentions = validatePluginMentions(r.Context(), input.Request.PluginMentions);
  if (!mentions) {
    writeError(w, mentions.error());
    return std::nullopt;
  }
  input.Mentions = std::move(*mentions);
  return input;
}

base::Result<std::vector<domain::PluginMention>> ConversationRoutes::validatePluginMentions(
    const base::Context& ctx, const std::vector<domain::PluginMention>& mentions) const {
  if (mentions.empty()) return std::vector<domain::PluginMention>{};
  if (validate_plugin_mentions_) return validate_plugin_mentions_(ctx, mentions);
  return base::Fail(base::Error::New("插件服务尚未启用，请移除插件引用后重试", base::ErrorKind::kInvalidArgument));
}

void ConversationRoutes::handleCreateMessage(httpserver::Request& r, httpserver::ResponseWriter& w,
                                             std::string_view id) {
  std::optional<ChatInput> input = readChatInput(r, w, id);
  if (!input) return;
  auto delivered = gateway_->DeliverUserMessageWithPluginMentions(
      r.Context(), id, input->Target, input->Request.ReasoningEffort, input->Content, input->Mentions,
      input->Request.ToolPermissionMode);
  if (!delivered) return writeError(w, delivered.error());
  if (team_namer_) team_namer_->Schedule(id, input->Request.Content);
  base::Json answer{{"message", messagePayload(delivered->Message)}};
  if (!delivered->RunID.empty()) answer["run"] = queuedWork(delivered->RunID, id, input->Target);
  answer["turn"] = queuedWork(delivered->TurnID, id, input->Target);
  writeJSON(w, 200, answer);
}

void ConversationRoutes::handleCreatePendingInput(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                  std::string_view id) {
  std::optional<ChatInput> input = readChatInput(r, w, id);
  if (!input) return;
  auto delivered = gateway_->DeliverUserSteerInputWithPluginMentions(
      r.Context(), id, input->Target, input->Request.ToolPermissionMode, input->Content, input->Mentions);
  if (!delivered) return writeError(w, delivered.error());
  writeJSON(w, 200,
            base::Json{{"message", messagePayload(delivered->Message)},
                       {"runId", delivered->RunID},
                       {"turnId", delivered->TurnID}});
}

void ConversationRoutes::handleCreateRun(httpserver::Request& r, httpserver::ResponseWriter& w,
                                         std::string_view id) {
  WebUICreateRunRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  if (!req.ReasoningEffort.empty()) {
    // The conversation's default effort from now on; the run starts whether or not it was kept.
    (void)changeConversation(r.Context(), id,
                             [&](domain::Conversation& c) { c.ReasoningEffort = req.ReasoningEffort; });
  }
  const std::string target = req.AgentID.empty() ? firstParticipant(*conversation) : req.AgentID;
  if (!isParticipant(*conversation, target)) return writeError(w, notParticipant(target));
  if (req.MessageID.empty()) return writeError(w, kErrMessageIDRequired);
  auto turn_id = turnIDForMessage(r.Context(), *conversations_, id, req.MessageID);
  if (!turn_id) return writeError(w, turn_id.error());
  auto run = startOrGetTurnRun(r.Context(), *turns_, *runs_, *gateway_, *turn_id, req.ReasoningEffort,
                               req.ToolPermissionMode);
  if (!run) return writeError(w, run.error());
  writeJSON(w, 200,
            base::Json{{"run",
                        {{"agentId", target},
                         {"conversationId", id},
                         {"id", run->ID},
                         {"status", run->Status},
                         {"turnId", *turn_id}}}});
}

void ConversationRoutes::handleRunAction(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::optional<NestedPath> path = splitNestedPath(r.Path(), kRunsPrefix);
  if (!path) return httpserver::WriteNotFound(w);
  if (r.Method() == "POST" && path->Action == "cancel") {
    if (base::CancelFunc cancel = tracker_->GetRunCancel(path->ID)) {
      cancel();
      return writeJSON(w, 200, base::Json{{"run", {{"id", path->ID}, {"status", domain::kRunCancelling}}}});
    }
    auto run = runs_->GetRun(r.Context(), path->ID);
    if (!run) return writeError(w, run.error());
    return writeJSON(w, 200, base::Json{{"run", {{"id", run->ID}, {"status", run->Status}}}});
  }
  if (r.Method() == "GET" && path->Action == "events") {
    if (!requireBus(events_.get(), w)) return;
    return streamRunEvents(w, r, *runs_, *events_, path->ID, queryInt64(r, "after"));
  }
  httpserver::WriteNotFound(w);
}

void ConversationRoutes::handleConversationEvents(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                  std::string_view id) {
  if (!requireBus(events_.get(), w)) return;
  streamConversationEvents(w, r, *runs_, *events_, id, queryInt64(r, "after"));
}

}  // namespace velmar::api::conversations
