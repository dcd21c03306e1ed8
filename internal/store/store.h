// The persistence contracts of the system's working state.
//
// `Store` is the one value through which every service reads and writes conversations, messages,
// turns, runs, events, employees and the work records of the other subsystems. It is the union of
// small views, one header per record family, each including only its own records:
//   settings_store.h (SettingsReader, SettingsStore), employee_store.h, conversation_store.h,
//   turn_store.h, run_store.h (RunStore, the event bus's events::ReplayStore), turn_history_store.h,
//   agent_inbox_store.h, context_compaction_store.h, mailbox_store.h, permission_record_store.h,
//   message_notice_store.h, chairman_todo_store.h, reminder_task_store.h, team_task_store.h,
//   audio_recording_store.h.
// Side views that only one neighbour asks for stay outside `Store`, and the same store value meets
// them too: observability_store.h, social_message_store.h, social_attachment_store.h,
// self_review_store.h. Start-up holds the one store; a consumer takes the narrowest view it uses (the
// configured model client a SettingsReader), so that it includes, links and fakes little.
//
// Conventions shared by every operation of every view (unless its comment says otherwise):
// - The context comes first; an operation returns the context's error before its first statement
//   when the context has already ended, and when it ends while the operation waits for the
//   database.
// - A missing record is ErrNotFound (errors.h); an update or delete that matches no row is too.
//   Other database errors, constraint violations included, come back with SQLite's text.
// - Writes of more than one statement are one transaction, rolled back on every failure.
//
// Thread-safety: every operation may be called from any thread at any time; the implementation
// serialises them over its one database connection.
#pragma once

#include "internal/base/result.h"
#include "internal/store/agent_inbox_store.h"
#include "internal/store/audio_recording_store.h"
#include "internal/store/chairman_todo_store.h"
#include "internal/store/context_compaction_store.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/mailbox_store.h"
#include "internal/store/message_notice_store.h"
#include "internal/store/permission_record_store.h"
#include "internal/store/reminder_task_store.h"
#include "internal/store/run_store.h"
#include "internal/store/settings_store.h"
#include "internal/store/team_task_store.h"
#include "internal/store/turn_history_store.h"
#include "internal/store/turn_store.h"

namespace velmar::store {

class Store : public SettingsStore,
              public EmployeeStore,
              public ConversationStore,
              public TurnStore,
              public RunStore,
              public TurnHistoryStore,
              public AgentInboxStore,
              public ContextCompactionStore,
              public MailboxStore,
              public PermissionRecordStore,
              public MessageNoticeStore,
              public ChairmanTodoStore,
              public ReminderTaskStore,
              public TeamTaskStore,
              public AudioRecordingStore {
 public:
  ~Store() override = default;

  // Closes the database and returns its error. Closing an already closed store, or one that never
  // opened a database, succeeds and does nothing. Operations after it fail.
  virtual base::Status Close() = 0;

 protected:
  Store() = default;
  Store(const Store&) = default;
  Store& operator=(const Store&) = default;
};

}  // namespace velmar::store
