// The edit of an interrupted chat message: the web UI resends the chairman's latest cancelled
// message with new text, and the gateway replaces its turn (gateway::Service::RewriteTurn). The
// content and mentions are built and checked before the gateway is called, and the gateway replaces
// the turn in one store transaction, so a refused request changes nothing.
#include <string>
#include <vector>

#include "internal/api/conversations/chat_targets.h"
#include "internal/api/conversations/message_content.h"
#include "internal/api/conversations/routes.h"
#include "internal/api/conversations/turn_rewrite_errors.h"
#include "internal/api/json_response.h"
#include "internal/api/message_payload.h"
#include "internal/api/read_json.h"
#include "internal/api/request_diagnostics.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/diagnostics.h"

namespace velmar::api::conversations {
namespace {

struct RewriteTurnRequest {
  std::string Content;
  std::vector<Attachment> Attachments;
  std::vector<domain::PluginMention> PluginMentions;
  domain::Diagnostics Diagnostics;
};

constexpr auto JsonFields(std::type_identity<RewriteTurnRequest>) {
  using base::JsonField;
  using R = RewriteTurnRequest;
  return std::tuple{JsonField("content", &R::Content), JsonField("attachments", &R::Attachments),
                    JsonField("plugin_mentions", &R::PluginMentions), JsonField("diagnostics", &R::Diagnostics)};
}

const base::Error kErrMissingIDs = base::Error::New("缺少会话或轮次 ID", base::ErrorKind::kInvalidArgument);

}  // namespace

void ConversationRoutes::handleRewriteTurn(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::string conversation_id(base::TrimSpace(r.PathValue("conversationId")));
  const std::string turn_id(base::TrimSpace(r.PathValue("turnId")));
  if (conversation_id.empty() || turn_id.empty()) return writeError(w, kErrMissingIDs);
  RewriteTurnRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  if (!requestDiagnostics(w, r, req.Diagnostics.Capture)) return;
  auto content = messageContent(req.Content, req.Attachments);
  if (!content) return writeError(w, content.error());
  auto mentions = validatePluginMentions(r.Context(), req.PluginMentions);
  if (!mentions) return writeError(w, mentions.error());

  auto rewritten = gateway_->RewriteTurn(r.Context(), conversation_id, turn_id, *content, *mentions);
  if (!rewritten) return writeRewriteError(w, rewritten.error());
  const std::string& agent_id = rewritten->Message.AgentID;
  base::Json answer{{"message", messagePayload(rewritten->Message)},
                    {"turn", queuedWork(rewritten->TurnID, conversation_id, agent_id)}};
  if (!rewritten->RunID.empty()) answer["run"] = queuedWork(rewritten->RunID, conversation_id, agent_id);
  writeJSON(w, 200, answer);
}

}  // namespace velmar::api::conversations
