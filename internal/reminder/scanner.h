// Scanner: the background loop that fires reminders. Once a second it lists the active reminders
// that are due, delivers each one's text to its agent through the sender, one after another in
// the order listed (next time, then ID), and then counts the delivery and moves the reminder to
// its next time, or completes it after its last repeat.
//
// Each record is changed with ChangeReminderTask (change.h): a cancel or pause that comes while a
// reminder is being delivered stays, and only the count and the times are added to it.
// A delivery names its occurrence (sender.h), so one whose count could not be written is
// delivered again at the next tick without a second message. A failing reminder (its agent left,
// its next time cannot be computed, no sender) is not counted and stays "active"; its next try
// waits 1 s, then twice as long after each failure, at most 10 minutes, with one warning per try,
// and a success ends the wait. A reminder whose conversation is gone is cancelled.
//
// The state of every reminder lives in the store, so a restart goes on where the last process
// stopped; only the waits of failing reminders are kept in memory, and a restart tries them at once.
//
// Thread-safety: Start once; ProcessDue runs on the scanner's task (tests call it directly, one
// call at a time). The destructor waits for the task, which ends with the context given to Start.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/time.h"
#include "internal/domain/reminder_task.h"
#include "internal/logging/logger.h"
#include "internal/reminder/sender.h"
#include "internal/store/conversation_store.h"
#include "internal/store/reminder_task_store.h"

namespace velmar::reminder {

inline constexpr std::chrono::seconds kScanPeriod{1};

struct ScannerStores {
  std::shared_ptr<store::ReminderTaskStore> Reminders;
  std::shared_ptr<store::ConversationStore> Conversations;  // tells a missing conversation

  template <class Store>
  static ScannerStores Of(const std::shared_ptr<Store>& store) {
    return {.Reminders = store, .Conversations = store};
  }
};

struct ScannerOptions {
  ScannerStores Stores;
  std::shared_ptr<ReminderSender> Sender;  // may be empty: every delivery then fails
  const base::Clock* Clock = &base::SystemClock();
  logging::Logger Logger;
};

class Scanner {
 public:
  explicit Scanner(ScannerOptions options);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Starts the task that scans at every tick of a one-second ticker until ctx ends (the first scan
  // one second after Start), then logs "reminder scanner stopped" at debug level. Ticks that fall
  // due during a long scan collapse into one.
  void Start(const base::Context& ctx);
  // Waits for the task to end (after ctx ended); at once when it never started.
  void Wait();

  // One scan at the tick time now. Logs every failure at warning level with "reminder_task_id" and
  // "error"; returns nothing.
  void ProcessDue(const base::Context& ctx, base::Time now);

 private:
  struct Retry {
    base::Time next_try;
    base::Duration wait;
  };

  void loop(base::Context ctx);
  void fire(const base::Context& ctx, const domain::ReminderTask& task, base::Time now);
  void complete(const base::Context& ctx, const domain::ReminderTask& task, base::Time now);
  base::Status send(const base::Context& ctx, const domain::ReminderTask& task);
  void failed(const domain::ReminderTask& task, base::Time now, std::string_view message, const base::Error& err);
  bool conversationGone(const base::Context& ctx, const domain::ReminderTask& task);
  bool waiting(const domain::ReminderTask& task, base::Time now);

  ScannerOptions options_;
  std::mutex mu_;                         // guards retries_
  std::map<domain::ID, Retry> retries_;  // failing reminders, by ID
  std::jthread task_;
};

}  // namespace velmar::reminder
