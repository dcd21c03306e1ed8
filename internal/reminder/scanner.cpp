/*
 * Turns due reminder records into messages, one scan per tick of a loop on its own thread. A scan
 * lists the due records, passes over those still waiting after a failure, and takes the others
 * through next time, delivery and write-back, in that order. A failure to compute or deliver is
 * noted in the retry table, which later scans consult; a failure to write the count is only
 * logged. The mutex covers short accesses to that table and is not held across a store call or a
 * delivery.
 */
#include "internal/reminder/scanner.h"

#include <algorithm>
#include <set>
#include <string>

#include "internal/logging/attr.h"
#include "internal/reminder/change.h"
#include "internal/reminder/schedule.h"
#include "internal/store/errors.h"

namespace velmar::reminder {
namespace {

constexpr std::string_view kReminderTextPrefix = "🔔 定时提醒：";
constexpr base::Duration kFirstRetryWait = std::chrono::seconds(1);
constexpr base::Duration kLongestRetryWait = std::chrono::minutes(10);

// Built from the due time on the record, which the scanner moves only when it counts a delivery: a
// retry repeats the key, and the next occurrence gets a new one.
std::string occurrenceKey(const domain::ReminderTask& task) {
  return "reminder:" + task.ID + ":" + task.NextRemindAt.UTC().FormatRFC3339Nano();
}

// Counts the delivery about to be made: with RepeatCount 3 and TriggerCount 2, 2 + 1 reaches 3, so
// it is the last. A RepeatCount of 0 sets no limit.
bool lastRepeat(const domain::ReminderTask& task) {
  return task.RepeatCount > 0 && task.TriggerCount + 1 >= task.RepeatCount;
}

}  // namespace

Scanner::Scanner(ScannerOptions options) : options_(std::move(options)) {}

// The loop watches its context, not the jthread's stop token, so destruction blocks until that
// context has ended.
Scanner::~Scanner() { Wait(); }

void Scanner::Start(const base::Context& ctx) {
  task_ = std::jthread([this, ctx] { loop(ctx); });
}

void Scanner::Wait() {
  if (task_.joinable()) task_.join();
}

// A ticker on the monotonic clock: ticks stay on the grid of the start, and a scan that outlasts a
// period leaves one tick pending, taken at once, instead of a burst.
void Scanner::loop(base::Context ctx) {
  const base::Clock& clock = *options_.Clock;
  base::Clock::MonotonicTime tick = clock.Monotonic() + kScanPeriod;
  while (clock.WaitUntil(ctx, tick)) {
    ProcessDue(ctx, clock.Now());
    tick += kScanPeriod;
    // After a scan begun at 1 s that ends at 4.3 s, tick is 2 s and moves on by two whole periods
    // to 4 s: already past, so one scan follows at once, and the next is at 5 s.
    if (const base::Clock::MonotonicTime at = clock.Monotonic(); tick < at) tick += (at - tick) / kScanPeriod * kScanPeriod;
  }
  options_.Logger.Debug("reminder scanner stopped");
}

void Scanner::ProcessDue(const base::Context& ctx, base::Time now) {
  auto due = options_.Stores.Reminders->ListDueReminderTasks(ctx, now);
  if (!due) {
    options_.Logger.Warn("列出到期提醒任务失败", logging::ErrorAttr(due.error()));
    return;
  }
  std::set<domain::ID> listed;
  for (const domain::ReminderTask& task : *due) {
    // Noted before the waiting check, or the cleanup below would drop the wait of a reminder that
    // is merely skipped.
    listed.insert(task.ID);
    if (waiting(task, now)) continue;
    // All repeats are already counted, so the record is closed without another message.
    if (task.RepeatCount > 0 && task.TriggerCount >= task.RepeatCount) {
      complete(ctx, task, now);
      continue;
    }
    fire(ctx, task, now);
  }
  // A reminder no longer due (delivered, paused, changed) starts afresh when it fails again.
  std::lock_guard lock(mu_);
  // Locked only after the loop, because waiting(), fire() and failed() take the same non-recursive
  // mutex.
  std::erase_if(retries_, [&listed](const auto& entry) { return !listed.contains(entry.first); });
}

void Scanner::complete(const base::Context& ctx, const domain::ReminderTask& task, base::Time now) {
  auto written = ChangeReminderTask(ctx, *options_.Stores.Reminders, task, now, [](domain::ReminderTask& r) {
    if (r.Status != domain::kReminderActive) return false;
    r.Status = std::string(domain::kReminderCompleted);
    return true;
  });
  if (!written) {
    options_.Logger.Warn("完成已达到重复次数的提醒任务失败",
                         {{"reminder_task_id", task.ID}, logging::ErrorAttr(written.error())});
  }
}

void Scanner::fire(const base::Context& ctx, const domain::ReminderTask& task, base::Time now) {
  const base::Time t = now.UTC();
  const bool last = lastRepeat(task);
  base::Time next = task.NextRemindAt;
  // The next time is computed before sending, so a schedule that yields none fails before a
  // message goes out. A last delivery needs no next time and skips this.
  if (!last) {
    auto computed = NextTriggerTime(now, task);
    if (!computed) return failed(task, now, "计算提醒任务下次触发时间失败", computed.error());
    next = *computed;
  }
  if (base::Status sent = send(ctx, task); !sent) {
    if (!conversationGone(ctx, task)) return failed(task, now, "发送提醒任务消息失败", sent.error());
    auto cancelled = ChangeReminderTask(ctx, *options_.Stores.Reminders, task, now, [](domain::ReminderTask& r) {
      if (r.Status == domain::kReminderCancelled) return false;
      r.Status = std::string(domain::kReminderCancelled);
      return true;
    });
    // If the cancel cannot be written, the reminder waits and retries like any failed delivery,
    // reported with the send error.
    if (!cancelled) return failed(task, now, "发送提醒任务消息失败", sent.error());
    options_.Logger.Warn("提醒任务的会话已不存在，已取消提醒",
                         {{"reminder_task_id", task.ID}, logging::ErrorAttr(sent.error())});
    return;
  }
  {
    std::lock_guard lock(mu_);
    // Cleared before the count is written: if that write fails, no old wait delays the next try.
    retries_.erase(task.ID);
  }
  // Counted on the record as it is now: a cancel or pause made meanwhile stays.
  const base::Time due = task.NextRemindAt;
  auto written = ChangeReminderTask(ctx, *options_.Stores.Reminders, task, now, [&](domain::ReminderTask& r) {
    r.LastTriggeredAt = t;
    r.TriggerCount += 1;
    r.NextRemindAt = last ? due : next;
    if (last && r.Status == domain::kReminderActive) r.Status = std::string(domain::kReminderCompleted);
    return true;
  });
  if (!written) {
    options_.Logger.Warn("更新提醒任务失败", {{"reminder_task_id", task.ID}, logging::ErrorAttr(written.error())});
  }
}

base::Status Scanner::send(const base::Context& ctx, const domain::ReminderTask& task) {
  if (options_.Sender == nullptr) return base::Fail("no reminder delivery is set up");
  return options_.Sender->SendReminder(ctx, {.ConversationID = task.ConversationID,
                                             .AgentID = task.TargetAgentID,
                                             .Text = std::string(kReminderTextPrefix) + task.Message,
                                             .Key = occurrenceKey(task)});
}

// Only the store's own answer counts: any other failure to read leaves the reminder to its retries.
bool Scanner::conversationGone(const base::Context& ctx, const domain::ReminderTask& task) {
  // Without this store a conversation is not taken as gone, so a failed delivery is retried and
  // not cancelled.
  if (options_.Stores.Conversations == nullptr) return false;
  auto conversation = options_.Stores.Conversations->GetConversation(ctx, task.ConversationID);
  return !conversation && base::Is(conversation.error(), store::ErrNotFound);
}

void Scanner::failed(const domain::ReminderTask& task, base::Time now, std::string_view message,
                     const base::Error& err) {
  options_.Logger.Warn(message, {{"reminder_task_id", task.ID}, logging::ErrorAttr(err)});
  std::lock_guard lock(mu_);
  auto [entry, first] = retries_.try_emplace(task.ID, Retry{.next_try = now, .wait = kFirstRetryWait});
  // The waits run 1, 2, 4 and so on to 512 s; the next doubling, 1024 s, is cut to 600 s.
  if (!first) entry->second.wait = std::min(entry->second.wait * 2, kLongestRetryWait);
  entry->second.next_try = now.Add(entry->second.wait);
}

// A wait ends at its time, or when the wall clock went back past its start.
bool Scanner::waiting(const domain::ReminderTask& task, base::Time now) {
  std::lock_guard lock(mu_);
  auto entry = retries_.find(task.ID);
  if (entry == retries_.end()) return false;
  // A failure at 10:00:00 with a wait of 8 s sets 10:00:08. If the clock is then set back to
  // 09:59:50, 18 s are left, more than the wait, so the reminder is tried at once.
  const base::Duration left = entry->second.next_try.Sub(now);
  return left > base::Duration::zero() && left <= entry->second.wait;
}

}  // namespace velmar::reminder
