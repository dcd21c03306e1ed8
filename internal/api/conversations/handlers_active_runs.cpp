// GET /api/company/active-runs: the conversations in which an agent is at work, for the marks of
// the conversation list.
#include <algorithm>
#include <set>
#include <string>

#include "internal/api/conversations/routes.h"
#include "internal/api/json_response.h"
#include "internal/base/json.h"
#include "internal/store/conversation_store.h"
#include "internal/store/run_store.h"

namespace velmar::api::conversations {

void ConversationRoutes::handleCompanyActiveRuns(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto conversations = conversations_->ListConversations(r.Context());
  if (!conversations) return writeError(w, conversations.error());
  // Newest change first, with ties broken by the smaller ID so that the order does not depend on
  // the store: UpdatedAt 5, 9, 9 for c, b, a gives a, b, c.
  std::stable_sort(conversations->begin(), conversations->end(),
                   [](const domain::Conversation& a, const domain::Conversation& b) {
                     return a.UpdatedAt != b.UpdatedAt ? b.UpdatedAt < a.UpdatedAt : a.ID < b.ID;
                   });
  auto runs = runs_->ListActiveRuns(r.Context());
  if (!runs) return writeError(w, runs.error());
  // A set, since several runs may belong to one conversation.
  std::set<std::string, std::less<>> working;
  for (const domain::Run& run : *runs) working.insert(run.ConversationID);
  base::Json ids = base::Json::array();
  // Walking the sorted conversations, not the runs, keeps their order and lists a conversation
  // once however many runs it has; archived ones are left out even while a run is active.
  for (const domain::Conversation& c : *conversations) {
    if (!c.ArchivedAt && working.contains(c.ID)) ids.push_back(c.ID);
  }
  writeJSON(w, 200, base::Json{{"conversationIds", std::move(ids)}});
}

}  // namespace velmar::api::conversations
