// TeamHiring: adding a member to a team from the web UI and the client API, reached through the
// conversation dispatchers (GET {prefix}{id}/employees/draft and POST {prefix}{id}/employees).
// - The draft proposes a member (a fresh name, an appearance and its gender, the role it would
//   get, the runtime configuration of the position named by "template_id" or of the built-in
//   custom draft) and stores nothing; two drafts may differ.
// - The hire takes a position template or a custom runtime configuration, hires through
//   employees::HireEmployee (the first member of an empty team leads it; a name already in the
//   team, in any letter case, is refused) and stores a context-only system message that tells the
//   newcomer its name and title. Answer 201 {"employee", "participant", "conversation"}.
//
// Ownership: shares the store's views with the assembly.
// Errors: {"error": text}: 404 "团队不存在" for a conversation that cannot be read, 400 for every
// refusal (nothing stored), 500 when the join message or the settings fail after the hire (the
// employee stays hired).
// Thread-safety: the handlers run from any thread, concurrently; two hires of one name into one
// team settle in the store's roster transaction.
#pragma once

#include <memory>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::employees {

struct TeamHiringDeps {
  std::shared_ptr<store::SettingsReader> Settings;  // the positions and the installed plugins
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;
  const base::Clock* Clock = nullptr;  // null: base::SystemClock()
};

class TeamHiring {
 public:
  explicit TeamHiring(TeamHiringDeps deps);

  // The conversation ID as the router decoded it, untrimmed.
  void HandleConversationEmployeeDraft(httpserver::Request& r, httpserver::ResponseWriter& w,
                                       std::string_view conversation_id);
  void HandleCreateConversationEmployee(httpserver::Request& r, httpserver::ResponseWriter& w,
                                        std::string_view conversation_id);

 private:
  std::shared_ptr<store::SettingsReader> settings_;
  std::shared_ptr<store::ConversationStore> conversations_;
  std::shared_ptr<store::EmployeeStore> employees_;
  const base::Clock* clock_;
};

}  // namespace velmar::api::employees
