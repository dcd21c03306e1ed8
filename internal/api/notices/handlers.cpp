// The notice endpoints' handlers (routes.h): the filters read from the query or the body, and the
// notice service's answers as JSON.
#include <string>
#include <vector>

#include "internal/api/json_response.h"
#include "internal/api/notices/routes.h"
#include "internal/api/read_json.h"
#include "internal/base/text.h"
#include "internal/notices/service.h"

namespace velmar::api::notices {
namespace {

// Returned when a mark-read request names no condition at all. The client receives it as a 400
// with this text.
const base::Error kErrEmptyNoticeFilter =
    base::Error::Sentinel("请选择要标记已读的提醒范围", base::ErrorKind::kInvalidArgument);

// The body of a mark-read request. Every field is optional: one left out stays empty and sets no
// condition, while a value of the wrong JSON type fails the read.
struct markMessageNoticesReadRequest {
  std::vector<std::string> IDs;
  std::string Status;
  std::string Scope;
  std::string ConversationID;
  std::string RunID;
  std::string AgentID;
  std::string EmployeeID;
  std::string TargetType;
  std::string TargetID;
};

// Ties the JSON keys to the members. A new member needs its entry here as well as in
// messageNoticeFilterFromBody, or what the client sends for it never reaches the filter.
constexpr auto JsonFields(std::type_identity<markMessageNoticesReadRequest>) {
  using base::JsonField;
  using R = markMessageNoticesReadRequest;
  return std::tuple{JsonField("ids", &R::IDs),
                    JsonField("status", &R::Status),
                    JsonField("scope", &R::Scope),
                    JsonField("conversation_id", &R::ConversationID),
                    JsonField("run_id", &R::RunID),
                    JsonField("agent_id", &R::AgentID),
                    JsonField("employee_id", &R::EmployeeID),
                    JsonField("target_type", &R::TargetType),
                    JsonField("target_id", &R::TargetID)};
}

std::string trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

// The IDs trimmed, blank ones dropped.
std::vector<std::string> noticeIDs(const std::vector<std::string>& given) {
  // Order and duplicates are kept. A list of only blank IDs comes out empty and so counts as no ID
  // condition.
  std::vector<std::string> ids;
  for (const std::string& id : given) {
    if (std::string t = trimmed(id); !t.empty()) ids.push_back(std::move(t));
  }
  return ids;
}

// Query values become the same filter that the body gives, except that IDs come from a repeated
// "id" parameter: "?id=a&id=%20&id=b" yields a and b. No emptiness check follows, since listing
// everything is allowed.
domain::MessageNoticeFilter messageNoticeFilterFromQuery(const httpserver::Request& r) {
  return {.Status = trimmed(r.Query("status")),
          .Scope = trimmed(r.Query("scope")),
          .ConversationID = trimmed(r.Query("conversation_id")),
          .RunID = trimmed(r.Query("run_id")),
          .AgentID = trimmed(r.Query("agent_id")),
          .EmployeeID = trimmed(r.Query("employee_id")),
          .TargetType = trimmed(r.Query("target_type")),
          .TargetID = trimmed(r.Query("target_id")),
          .IDs = noticeIDs(r.QueryValues("id"))};
}

// Trimming here must come before the emptiness check, so that a status of two spaces counts as
// missing.
domain::MessageNoticeFilter messageNoticeFilterFromBody(const markMessageNoticesReadRequest& body) {
  return {.Status = trimmed(body.Status),
          .Scope = trimmed(body.Scope),
          .ConversationID = trimmed(body.ConversationID),
          .RunID = trimmed(body.RunID),
          .AgentID = trimmed(body.AgentID),
          .EmployeeID = trimmed(body.EmployeeID),
          .TargetType = trimmed(body.TargetType),
          .TargetID = trimmed(body.TargetID),
          .IDs = noticeIDs(body.IDs)};
}

// A filter that would mark every notice: the client must name what it has seen.
bool messageNoticeFilterEmpty(const domain::MessageNoticeFilter& f) {
  // Each filter field set above is listed here. A condition added to the filter but not to this
  // test would be refused when it is the only one given.
  return f.Status.empty() && f.Scope.empty() && f.ConversationID.empty() && f.RunID.empty() && f.AgentID.empty() &&
         f.EmployeeID.empty() && f.TargetType.empty() && f.TargetID.empty() && f.IDs.empty();
}

}  // namespace

// Without conditions this returns read and unread notices alike, and no match gives an empty array
// with status 200.
void NoticeRoutes::handleListMessageNotices(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto list = notices_->List(r.Context(), messageNoticeFilterFromQuery(r));
  if (!list) {
    writeError(w, list.error());
    return;
  }
  writeJSON(w, 200, base::Json{{"notices", base::ToJson(*list)}});
}

// Takes no filter: query parameters are not looked at, and the counts cover the whole store.
void NoticeRoutes::handleMessageNoticeSummary(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto summary = notices_->Summary(r.Context());
  if (!summary) {
    writeError(w, summary.error());
    return;
  }
  writeJSON(w, 200, base::Json{{"summary", base::ToJson(*summary)}});
}

// The body is read, turned into a trimmed filter and checked before the service is called, so a
// refused request changes nothing.
void NoticeRoutes::handleMarkMessageNoticesRead(httpserver::Request& r, httpserver::ResponseWriter& w) {
  markMessageNoticesReadRequest body;
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, read.error());
    return;
  }
  const domain::MessageNoticeFilter filter = messageNoticeFilterFromBody(body);
  if (messageNoticeFilterEmpty(filter)) {
    writeError(w, kErrEmptyNoticeFilter);
    return;
  }
  auto updated = notices_->MarkRead(r.Context(), filter);
  if (!updated) {
    writeError(w, updated.error());
    return;
  }
  // The count covers notices that changed, so repeating a request answers 0 and not an error.
  writeJSON(w, 200, base::Json{{"updated", *updated}});
}

}  // namespace velmar::api::notices
