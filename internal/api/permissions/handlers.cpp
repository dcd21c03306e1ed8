// The permission endpoints' handlers (routes.h): the lists and the count from the approval
// service's records, and the user's decision read from the path and the body.
#include <string>

#include "internal/api/json_response.h"
#include "internal/api/path_helpers.h"
#include "internal/api/permissions/routes.h"
#include "internal/api/read_json.h"
#include "internal/api/request_errors.h"
#include "internal/base/text.h"
#include "internal/store/errors.h"

namespace velmar::api::permissions {
namespace {

// Refuses a state filter that is neither pending nor handled; the client sees it as a 400.
const base::Error kErrBadPermissionState =
    base::Error::Sentinel("审批状态筛选无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrBadPermissionScope =
    base::Error::Sentinel("权限有效范围无效", base::ErrorKind::kInvalidArgument);
// Stands in for the service's own ErrAlreadyHandled, so that the client reads this text with a
// 409.
const base::Error kErrPermissionHandled =
    base::Error::Sentinel("这项权限申请已经处理", base::ErrorKind::kFailedPrecondition);

// Both fields are optional. Approving fills in whichever is empty, while rejecting fills in only
// Reason and leaves Scope as it came.
struct permissionDecisionRequest {
  std::string Reason;
  std::string Scope;
};

// The quoted names are the keys in the request body; changing one breaks the clients that send it.
constexpr auto JsonFields(std::type_identity<permissionDecisionRequest>) {
  using base::JsonField;
  return std::tuple{JsonField("reason", &permissionDecisionRequest::Reason),
                    JsonField("scope", &permissionDecisionRequest::Scope)};
}

// The last folder of a workspace path, trailing separators ignored.
std::string projectName(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  // "/work/projects/shop/" has lost its last slash by now, so the cut after the last separator
  // gives "shop". A name without a separator is returned whole, and "/" has become empty, which
  // putIfSet then leaves out.
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An empty value leaves the key out altogether, so a client must test for the key and not for an
// empty string.
void putIfSet(base::Json& object, const char* key, const std::string& value) {
  if (!value.empty()) object[key] = value;
}

}  // namespace

void PermissionRoutes::handleListPermissions(httpserver::Request& r, httpserver::ResponseWriter& w) {
  std::string state(base::TrimSpace(r.Query("state")));
  // A missing or blank filter means pending; blanks around a given one are trimmed before the
  // comparison.
  if (state.empty()) state = std::string(domain::kPermissionStatePending);
  if (state != domain::kPermissionStatePending && state != domain::kPermissionStateHandled) {
    writeError(w, kErrBadPermissionState);
    return;
  }
  // Made an array from the start, so that without a service, or without records, the client gets
  // [] and not null.
  base::Json list = base::Json::array();
  if (permissions_) {
    auto records = permissions_->Records(r.Context(), state);
    if (!records) {
      writeError(w, records.error());
      return;
    }
    // Each record may cost one run lookup and one conversation lookup, made one after the other.
    for (const domain::PermissionRecord& record : *records) list.push_back(permissionRecordResponse(r.Context(), record));
  }
  writeJSON(w, 200, base::Json{{"permissions", std::move(list)}});
}

void PermissionRoutes::handlePermissionSummary(httpserver::Request& r, httpserver::ResponseWriter& w) {
  size_t count = 0;
  if (permissions_) {
    auto records = permissions_->Records(r.Context(), domain::kPermissionStatePending);
    if (!records) {
      writeError(w, records.error());
      return;
    }
    count = records->size();
  }
  writeJSON(w, 200, base::Json{{"pendingCount", count}});
}

// The record with what the user needs to recognise it: the conversation, the agent, the team and
// the project. What cannot be read is left out; it never fails the list.
base::Json PermissionRoutes::permissionRecordResponse(const base::Context& ctx,
                                                      const domain::PermissionRecord& record) const {
  base::Json out{{"request", base::ToJson(record.Request)}, {"status", record.Status}};
  putIfSet(out, "reason", record.Reason);
  putIfSet(out, "grantedScope", record.GrantedScope);
  if (!record.ResolvedAt.IsZero()) out["resolvedAt"] = base::ToJson(record.ResolvedAt);

  std::string conversation_id = record.Request.ConversationID;
  std::string agent_id = record.Request.AgentID;
  // The run is read only when the request lacks one of the two IDs, and fills only the missing
  // one: what the request names wins. A failed lookup is passed over, and the IDs stay as they
  // were.
  if ((conversation_id.empty() || agent_id.empty()) && runs_ != nullptr) {
    if (auto run = runs_->GetRun(ctx, record.Request.RunID)) {
      if (conversation_id.empty()) conversation_id = run->ConversationID;
      if (agent_id.empty()) agent_id = run->AgentID;
    }
  }
  base::Json context = base::Json::object();
  putIfSet(context, "conversationId", conversation_id);
  putIfSet(context, "agentId", agent_id);
  // Uses the ID settled above, so a request without a conversation still gets its title and team
  // when its run names one.
  if (conversations_ != nullptr && !conversation_id.empty()) {
    if (auto conversation = conversations_->GetConversation(ctx, conversation_id)) {
      putIfSet(context, "conversationTitle", conversation->Title);
      putIfSet(context, "teamName", conversation->Team.Name);
      putIfSet(context, "projectName", projectName(conversation->WorkspacePath));
      for (const domain::ConversationAgent& participant : conversation->Participants) {
        // Only the agent that asked is described. When no participant has its ID, the three agent
        // keys stay out and the rest of the context remains.
        if (participant.ID != agent_id) continue;
        putIfSet(context, "agentName", participant.Name);
        putIfSet(context, "employeeId", participant.EmployeeID);
        putIfSet(context, "employeeTitle", participant.Title);
        break;
      }
    }
  }
  // Set even when nothing was found, so "context" is an object in every record.
  out["context"] = std::move(context);
  return out;
}

void PermissionRoutes::handlePermissionAction(httpserver::Request& r, httpserver::ResponseWriter& w,
                                              std::string_view prefix) {
  // The prefix differs between the two route families; what follows it must split into an ID and
  // an action.
  const std::optional<NestedPath> path = splitNestedPath(r.Path(), prefix);
  if (!path) {
    httpserver::WriteNotFound(w);
    return;
  }
  if (!permissions_) {
    writeError(w, store::ErrNotFound);
    return;
  }
  permissionDecisionRequest body;
  // An empty body is no error here: both fields stay empty and the defaults below apply. Any other
  // read failure ends the request before the service is asked.
  if (auto read = readJSON(r, body); !read && !base::Is(read.error(), kErrEmptyBody)) {
    writeError(w, read.error());
    return;
  }

  bool allowed = false;
  if (path->Action == "reject") {
    // Scope is not checked when rejecting; it goes to the service and back to the client
    // unchanged.
    if (body.Reason.empty()) body.Reason = "用户拒绝执行工具";
  } else if (path->Action == "approve") {
    allowed = true;
    if (body.Scope.empty()) body.Scope = std::string(domain::kPermissionScopeOnce);
    // Checked after the default is filled in, so an empty scope passes as "once" while "forever"
    // is refused and the request stays pending.
    if (body.Scope != domain::kPermissionScopeOnce && body.Scope != domain::kPermissionScopeRun) {
      writeError(w, kErrBadPermissionScope);
      return;
    }
    if (body.Reason.empty()) {
      body.Reason = body.Scope == domain::kPermissionScopeRun ? "用户允许当前运行使用该权限" : "用户允许本次执行";
    }
  } else {
    // An unknown action returns before ResolveRecord, so it cannot decide the request by accident.
    httpserver::WriteNotFound(w);
    return;
  }

  // From here the decision is the service's; the checks above must come first, because a request
  // once handled cannot be answered again.
  auto record = permissions_->ResolveRecord(r.Context(), path->ID, allowed, body.Reason, body.Scope);
  if (!record) {
    if (base::Is(record.error(), ::velmar::permissions::ErrAlreadyHandled)) {
      writeError(w, kErrPermissionHandled);
    } else if (base::Is(record.error(), store::ErrNotFound)) {
      writeError(w, store::ErrNotFound);
    } else {
      writeError(w, record.error());
    }
    return;
  }
  // For an approval the scope comes from the record the service returned, not from the body, so
  // the client sees what was granted. A rejection echoes the scope sent.
  const domain::PermissionDecision decision{
      .Allowed = allowed, .Reason = body.Reason, .Scope = allowed ? record->GrantedScope : body.Scope};
  writeJSON(w, 200, base::Json{{"permissionId", path->ID}, {"decision", base::ToJson(decision)},
                               {"status", record->Status}});
}

}  // namespace velmar::api::permissions
