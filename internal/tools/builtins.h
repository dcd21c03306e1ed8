// The built-in tools: the fixed list of the 60 tools the program brings, by name and permission
// mode, in registry order. A built-in tool keeps its table position in every registry; tools of
// later layers (extensions, MCP servers, plugins) follow them.
//
// Builtins() creates the tools that exist, each with the services it works with taken from the
// given ones: the store views it calls. Collaborators bound later stay empty: "send_message" has no
// message gateway, "delete_team" neither the run engine's session cache nor the run tracker, the
// board tools no board hooks (they announce and dispatch nothing), and the business-circle tools
// no cloud client (bound copies replace them by name later); the
// recording and speech tools fall back to the process-wide services. A row whose tool has not been
// written yet is left out, never stood in for. The memory tools of the catalog are not built-ins:
// the long-term memory extension contributes them.
//
// Thread-safety: the table is immutable; Builtins() may be called from any thread.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/toolapi/registry.h"
#include "internal/tools/shell/sandbox_hidden_paths.h"

namespace velmar::store {
class AudioRecordingStore;
class ChairmanTodoStore;
class ConversationStore;
class EmployeeStore;
class MailboxStore;
class ReminderTaskStore;
class RunStore;
class SettingsReader;
class TeamTaskStore;
class TurnHistoryStore;
}  // namespace velmar::store

namespace velmar::tools {

struct BuiltinTool {
  std::string_view Name;
  std::string_view PermissionMode;
};

// The 60 rows, in registry order.
std::span<const BuiltinTool> BuiltinTable();

// The store views the built-in tools call, each handed only to the tools that call it.
struct BuiltinStores {
  std::shared_ptr<store::SettingsReader> Settings;          // positions, team templates, search keys
  std::shared_ptr<store::ConversationStore> Conversations;  // teams, rosters, messages
  std::shared_ptr<store::EmployeeStore> Employees;          // the employee records
  std::shared_ptr<store::TurnHistoryStore> TurnHistory;     // a colleague's latest turns
  std::shared_ptr<store::RunStore> Runs;                    // a team's runs
  std::shared_ptr<store::MailboxStore> Mailbox;             // the agents' mailboxes
  std::shared_ptr<store::ChairmanTodoStore> ChairmanTodos;  // the chairman's todo list
  std::shared_ptr<store::ReminderTaskStore> Reminders;      // scheduled reminders
  std::shared_ptr<store::TeamTaskStore> TeamTasks;          // the task board
  std::shared_ptr<store::AudioRecordingStore> AudioRecordings;  // background recordings

  // Every view from one store value that implements them all (start-up's state store).
  template <class Store>
  static BuiltinStores Of(const std::shared_ptr<Store>& store) {
    return {.Settings = store,
            .Conversations = store,
            .Employees = store,
            .TurnHistory = store,
            .Runs = store,
            .Mailbox = store,
            .ChairmanTodos = store,
            .Reminders = store,
            .TeamTasks = store,
            .AudioRecordings = store};
  }
};

// What the built-in tools work with. Any part may be empty: the tools then refuse what needs it, as
// their headers say, and only their specs are of use.
struct BuiltinServices {
  BuiltinStores Stores;
  // This program's own secret-holding places, which bash hides from commands in "default" mode.
  shell::ProgramPrivatePaths ProgramPrivatePaths;
  // What the tools stamp, schedule and measure on. Borrowed: it must outlive the tools.
  const base::Clock* Clock = &base::SystemClock();
};

// A new instance of every built-in tool that exists, in table order, over the given services.
toolapi::ToolList Builtins(const BuiltinServices& services);

}  // namespace velmar::tools
