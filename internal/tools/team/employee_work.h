// What an employee is doing, read from its turns and runs: its work state, the summary of its
// current work, its latest run, its latest visible result and the time of its latest activity.
// read_employee reports them.
//
// Character counts are Unicode code points. Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/time.h"
#include "internal/domain/conversation.h"
#include "internal/domain/employee.h"
#include "internal/domain/run.h"
#include "internal/domain/turn_page.h"

namespace velmar::tools::team {

// "idle", "queued", "working", "cancelling" or "waiting_permission".
using EmployeeWorkState = std::string;

// The turn of highest rank (queued < running < cancelling < waiting_permission; ties keep the
// earlier turn) and its state; "idle" and nullptr when no turn counts.
struct CurrentWork {
  EmployeeWorkState State = "idle";
  const domain::ConversationTurnSnapshot* Turn = nullptr;
};
CurrentWork employeeCurrentWork(const std::vector<domain::ConversationTurnSnapshot>& turns);

// The current turn's trigger item: its notice's summary, else its message's notice summary, else the
// message's visible text, cut to 300 characters; empty without a turn or trigger item.
std::string currentWorkSummary(const domain::ConversationTurnSnapshot* turn);

// The trimmed non-empty texts of the message's text blocks, one a line; empty for a context-only
// message and a tool result.
std::string visibleMessageText(const domain::Message& message);

// The trimmed text's first limit characters; empty for a limit of 0 or less.
std::string truncateRunes(std::string_view text, std::ptrdiff_t limit);

// The participant's run created last (on equal times the greater ID); nullopt when it has none.
std::optional<domain::Run> latestEmployeeRun(const std::vector<domain::Run>& runs, std::string_view participant_id);

// The participant's latest visible assistant answer in a finished turn, newest turn first, cut to
// 1000 characters, with its message's time; empty text and the zero time when there is none.
struct VisibleResult {
  std::string Text;
  base::Time At;
};
VisibleResult latestVisibleEmployeeResult(const std::vector<domain::ConversationTurnSnapshot>& turns,
                                          std::string_view participant_id);

// The latest of the employee's and conversation's update times, the result's time, every time of
// the page's turns and their items, and every time of the participant's runs.
base::Time employeeWorkUpdatedAt(const std::vector<domain::ConversationTurnSnapshot>& turns,
                                 const std::vector<domain::Run>& runs, std::string_view participant_id,
                                 base::Time result_time, const domain::Employee& employee,
                                 const domain::Conversation& conversation);

}  // namespace velmar::tools::team
