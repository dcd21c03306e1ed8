// MobileCompanion: what the chairman's phone asks of the company through the cloud relay. The
// relay builds a local request from each of its frames, picks the handler by method and path
// (mobile_paths.h) and carries the written answer back; the local listener never routes these.
//
// - The directory (teams and their members), an employee's portrait, and an employee's model and
//   toolbox, read and changed (PATCH).
// - The chat with one member of a team conversation or with its whole group, and the chat with the
//   executive assistant (the "secretary"): snapshots of the last 100 messages and new messages,
//   which the messaging gateway delivers as the chairman's own, with full tool permissions, and
//   refuses while the addressed member is still busy with an earlier one.
//
// Every answer is JSON ({"error": text} on failure, the user's Chinese texts) except the portrait,
// which is an image or the web UI's sprite file.
//
// Ownership: shares the store's views, the gateway and the tool registry with the assembly; the
// web UI's files are borrowed and must outlive it. Keeps no state of its own.
// Thread-safety: the relay runs each request in a task of its own, several at once. A
// configuration change reads, changes and writes the whole employee record under the organisation
// lock (employees/organisation_lock.h), which every other writer of employee records holds too, so
// that two changes at once both land.
#pragma once

#include <memory>

#include "internal/api/settings/runtime_tools.h"
#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/gateway/service.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/resources/embedded_files.h"
#include "internal/resources/skill_roots.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class RunStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::mobile {

// "请先在 Mac 上初始化董事长秘书" (not found): the company has no secretary yet, which every
// answer about the secretary gives, the relay's portrait included.
extern const base::Error kErrNoSecretary;

struct MobileCompanionDeps {
  // The state store's views; required.
  std::shared_ptr<store::SettingsReader> Settings;
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;
  std::shared_ptr<store::RunStore> Runs;
  // Delivers the chairman's messages; required for the two message handlers.
  std::shared_ptr<gateway::Service> Gateway;
  // The agents' tool registry, whose tools the configuration offers. Absent (or without a
  // registry): the built-in tools.
  std::shared_ptr<const settings::RuntimeTools> Tools;
  // The web UI's files, where the sprites are. Absent: a portrait without its own picture is the
  // plain 404.
  const resources::EmbeddedFS* WebFiles = nullptr;
  // Where the configuration's skills are discovered.
  resources::SkillEnvironment Skills = resources::OsSkillEnvironment();
  // The update time of a changed employee; null: base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

// The company conversation that is the secretary's office and the assistant in it.
struct MobileSecretary {
  domain::Conversation Conversation;
  domain::ConversationAgent Assistant;
};

class MobileCompanion {
 public:
  explicit MobileCompanion(MobileCompanionDeps deps);

  // GET /api/mobile/directory: {"companyName", "teams", "members"}.
  void HandleMobileCompanyDirectory(httpserver::Request& r, httpserver::ResponseWriter& w);
  // GET /api/mobile/employees/{ID}/avatar: the employee's own PNG or JPEG, else its sprite.
  void HandleMobileEmployeeAvatar(httpserver::Request& r, httpserver::ResponseWriter& w,
                                  const std::string& employee_id);
  // GET (or any method but PATCH) and PATCH /api/mobile/employees/{ID}/configuration.
  void HandleMobileEmployeeConfiguration(httpserver::Request& r, httpserver::ResponseWriter& w,
                                         const std::string& employee_id);

  // GET /api/mobile/conversations/{ID}/targets/{target}: the chat snapshot.
  void HandleMobileCompanyConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                       const std::string& conversation_id, const std::string& target);
  // POST .../targets/{target}/messages {"content"}: 202 with the message and its run.
  void HandleMobileCompanyMessage(httpserver::Request& r, httpserver::ResponseWriter& w,
                                  const std::string& conversation_id, const std::string& target);
  // GET /api/mobile/secretary and POST /api/mobile/secretary/messages.
  void HandleMobileSecretary(httpserver::Request& r, httpserver::ResponseWriter& w);
  void HandleMobileSecretaryMessage(httpserver::Request& r, httpserver::ResponseWriter& w);

  // Of the company conversations (archived ones too), each with its first executive assistant, the
  // one updated last (equal times: the smaller ID). None: store::ErrNotFound; a store error as it
  // comes.
  base::Result<MobileSecretary> MobileSecretaryConversation(const base::Context& ctx);

 private:
  void handleMobileUpdateEmployeeConfiguration(httpserver::Request& r, httpserver::ResponseWriter& w,
                                               const std::string& employee_id);

  MobileCompanionDeps deps_;
  const base::Clock& clock_;
};

}  // namespace velmar::api::mobile
