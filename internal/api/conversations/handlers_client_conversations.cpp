// The client API's conversations under /v1: list, create, read a page of turns, post a message to
// the first participant, and steer a participant's running turn.
#include <algorithm>
#include <vector>

#include "internal/api/conversation_payload.h"
#include "internal/api/conversations/chat_targets.h"
#include "internal/api/conversations/client_api_bodies.h"
#include "internal/api/conversations/client_routes.h"
#include "internal/api/conversations/turn_limit.h"
#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/request_diagnostics.h"
#include "internal/api/required.h"
#include "internal/application/teamcreation/creation.h"
#include "internal/base/text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/turn_history_store.h"
#include "internal/toolapi/permission_mode.h"

namespace velmar::api::conversations {
namespace {

// The trailing slash is part of the prefix, as in the route table's pattern;
// handleConversationAction cuts the path by this length, so the two have to change together.
constexpr std::string_view kConversationsPrefix = "/v1/conversations/";

const base::Error kErrNoParticipants = base::Error::Sentinel("请先为团队创建一名员工", base::ErrorKind::kInvalidArgument);
// Only handleAddPendingInput refuses blank text with this; handleAddMessage passes empty text on.
const base::Error kErrMessageTextRequired =
    base::Error::Sentinel("message text is required", base::ErrorKind::kInvalidArgument);

// Gives one text block whatever the text, so an empty string still makes a list of one, not an
// empty list.
std::vector<domain::ContentBlock> textContent(const std::string& text) {
  return {{.Type = std::string(domain::kContentText), .Text = text}};
}

}  // namespace

void ClientRoutes::handleListConversations(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!requireStore(conversations_.get(), w)) return;
  auto conversations = conversations_->ListConversations(r.Context());
  if (!conversations) {
    writeError(w, conversations.error());
    return;
  }
  // Newest first; the stable sort leaves conversations with equal UpdatedAt in the order the store
  // gave them.
  std::ranges::stable_sort(*conversations, [](const domain::Conversation& a, const domain::Conversation& b) {
    return a.UpdatedAt.After(b.UpdatedAt);
  });
  writeJSON(w, 200, ConversationListAnswer{std::move(*conversations)});
}

void ClientRoutes::handleCreateConversation(httpserver::Request& r, httpserver::ResponseWriter& w) {
  CreateConversationRequest body;
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, read.error());
    return;
  }
  // The client's title goes in as the Name, and automatic naming is allowed for teams created
  // here. The clock is the one settled in the constructor, so it is never null.
  auto created =
      application::teamcreation::Create(r.Context(), settings_.get(), conversations_.get(), employees_.get(),
                                        {.WorkspacePath = body.WorkspacePath,
                                         .WorkspaceRoots = body.WorkspaceRoots,
                                         .Name = body.Title,
                                         .AllowAutomaticName = true,
                                         .Mode = body.CreationMode,
                                         .TemplateID = body.TeamTemplateID},
                                        *clock_);
  if (!created) {
    writeError(w, created.error());
    return;
  }
  writeJSON(w, 201, ConversationAnswer{std::move(*created)});
}

// Chooses the handler by method and by the exact number of path parts, so a known action with
// anything after it falls through to 404. POST /v1/conversations/c1/messages splits into c1 and
// messages and reaches handleAddMessage; GET /v1/conversations/c1/ splits into c1 and an empty
// part, matches no branch and gets 404.
void ClientRoutes::handleConversationAction(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::string& path = r.Path();
  // With the bare prefix ruled out here, the split below works on at least one character, and
  // parts[0] exists.
  if (!path.starts_with(kConversationsPrefix) || path.size() == kConversationsPrefix.size()) {
    httpserver::WriteNotFound(w);
    return;
  }
  const std::vector<std::string_view> parts = base::Split(std::string_view(path).substr(kConversationsPrefix.size()), '/');
  const std::string id(parts[0]);
  if (r.Method() == "GET" && parts.size() == 1 && !id.empty()) {
    handleGetConversation(r, w, id);
  } else if (r.Method() == "POST" && parts.size() == 2 && parts[1] == "messages") {
    handleAddMessage(r, w, id);
  } else if (r.Method() == "POST" && parts.size() == 2 && parts[1] == "pending-inputs") {
    handleAddPendingInput(r, w, id);
  } else if (hiring_ && r.Method() == "GET" && parts.size() == 3 && parts[1] == "employees" && parts[2] == "draft") {
    hiring_->HandleConversationEmployeeDraft(r, w, id);
  } else if (hiring_ && r.Method() == "POST" && parts.size() == 2 && parts[1] == "employees") {
    hiring_->HandleCreateConversationEmployee(r, w, id);
  } else {
    httpserver::WriteNotFound(w);
  }
}

void ClientRoutes::handleGetConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                         const std::string& id) {
  if (!requireStore(conversations_.get(), w)) return;
  // Read first, so an error here ends the request before any history is fetched; the payload needs
  // both the conversation and the page.
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) {
    writeError(w, conversation.error());
    return;
  }
  // The agentId is trimmed, so a value of only spaces becomes empty; before is passed on exactly
  // as received.
  const domain::ConversationTurnPageOptions options{.Limit = parseTurnLimit(r),
                                                    .Before = r.Query("before"),
                                                    .AgentID = std::string(base::TrimSpace(r.Query("agentId")))};
  auto page = turn_history_->ListConversationTurnPage(r.Context(), id, options);
  if (!page) {
    writeError(w, page.error());
    return;
  }
  writeJSON(w, 200, conversationTurnPagePayload(*conversation, *page));
}

void ClientRoutes::handleAddMessage(httpserver::Request& r, httpserver::ResponseWriter& w,
                                    const std::string& id) {
  AddMessageRequest body;
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, read.error());
    return;
  }
  // Both checks write their own answer when they fail, so a plain return is enough; || stops at
  // the first failure, and only one answer goes out.
  if (!requestDiagnostics(w, r, body.Diagnostics.Capture) || !requireStore(conversations_.get(), w)) return;
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) {
    writeError(w, conversation.error());
    return;
  }
  // The message goes to the first participant, so front() below needs at least one.
  if (conversation->Participants.empty()) {
    writeError(w, kErrNoParticipants);
    return;
  }
  // The text goes as it came, an empty one included: the gateway decides what a message may hold.
  auto delivered = gateway_->DeliverUserMessage(r.Context(), id, conversation->Participants.front().ID, "",
                                                textContent(body.Text), toolapi::kToolPermissionFullAccess);
  if (!delivered) {
    writeError(w, delivered.error());
    return;
  }
  // Scheduled only after a successful delivery, so a refused message never leads to a team name.
  if (team_namer_) team_namer_->Schedule(id, body.Text);
  AddMessageAnswer answer{.Message = delivered->Message, .TurnID = delivered->TurnID};
  // An empty RunID means there is no run to report, and Run stays unset. Otherwise the brief is
  // filled from the delivery, with the status written as queued and not read from the run store.
  if (!delivered->RunID.empty()) {
    answer.Run = StartedRunBrief{.ID = delivered->RunID,
                                 .TurnID = delivered->TurnID,
                                 .AgentID = delivered->Message.AgentID,
                                 .Status = std::string(domain::kRunQueued)};
  }
  writeJSON(w, 201, answer);
}

void ClientRoutes::handleAddPendingInput(httpserver::Request& r, httpserver::ResponseWriter& w,
                                         const std::string& id) {
  AddPendingInputRequest body;
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, read.error());
    return;
  }
  if (!requestDiagnostics(w, r, body.Diagnostics.Capture)) return;
  // Trimming serves the test only: a text of three spaces is refused, while one with spaces around
  // a word is delivered with them.
  if (base::TrimSpace(body.Text).empty()) {
    writeError(w, kErrMessageTextRequired);
    return;
  }
  if (!requireStore(conversations_.get(), w)) return;
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) {
    writeError(w, conversation.error());
    return;
  }
  std::string agent_id(base::TrimSpace(body.AgentID));
  // A blank agentId falls back to the first participant. In a team without participants agent_id
  // stays empty, none_of over the empty list is true, and the request ends in notParticipant, so
  // an empty team needs no check of its own.
  if (agent_id.empty() && !conversation->Participants.empty()) agent_id = conversation->Participants.front().ID;
  if (std::ranges::none_of(conversation->Participants, [&](const auto& p) { return p.ID == agent_id; })) {
    writeError(w, notParticipant(agent_id));
    return;
  }
  // Unlike handleAddMessage, which fixes full access, this passes on the permission mode from the
  // body; the list of plugin mentions is empty.
  auto delivered = gateway_->DeliverUserSteerInputWithPluginMentions(r.Context(), id, agent_id, body.ToolPermissionMode,
                                                                     textContent(body.Text), {});
  if (!delivered) {
    writeError(w, delivered.error());
    return;
  }
  writeJSON(w, 201,
            AddPendingInputAnswer{.Message = delivered->Message, .TurnID = delivered->TurnID, .RunID = delivered->RunID});
}

}  // namespace velmar::api::conversations
