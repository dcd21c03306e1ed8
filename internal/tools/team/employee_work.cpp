/*
 * Reduces a page of turns and a list of runs to the few facts a work report needs. The turn picked
 * by employeeCurrentWork goes as a pointer to currentWorkSummary, and the time found by
 * latestVisibleEmployeeResult goes into employeeWorkUpdatedAt. Both text results are cut by
 * truncateRunes, and message text is first gathered by visibleMessageText. Nothing is kept between
 * calls.
 */
#include "internal/tools/team/employee_work.h"

#include <iterator>

#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::tools::team {
namespace {

// The turn statuses that count as work, by rising rank, with the state each stands for.
struct WorkStatus {
  std::string_view turn_status;
  std::string_view state;
};
// The position in this table is the rank, so reordering the rows changes which turn is reported.
// WorkRank gives the index plus one and employeeCurrentWork takes the one off again.
constexpr WorkStatus kWorkStatuses[] = {{domain::kRunQueued, "queued"},
                                        {domain::kRunRunning, "working"},
                                        {domain::kRunCancelling, "cancelling"},
                                        {domain::kRunWaitingPermission, "waiting_permission"}};

// 1 to 4 for a status that counts as work, 0 for one that does not.
int WorkRank(std::string_view status) {
  for (int i = 0; i < int(std::size(kWorkStatuses)); ++i) {
    if (kWorkStatuses[i].turn_status == status) return i + 1;
  }
  return 0;
}

// Moves latest forward only. An unset time is the zero time and so can't replace a real one, which
// lets callers pass start and finish times without checking them.
void KeepLatest(base::Time& latest, const base::Time& t) {
  if (t.After(latest)) latest = t;
}

}  // namespace

CurrentWork employeeCurrentWork(const std::vector<domain::ConversationTurnSnapshot>& turns) {
  CurrentWork work;
  // Starts at the rank of statuses that don't count, so such a turn can't win and the index rank -
  // 1 below stays at 0 or more.
  int best = 0;
  for (const domain::ConversationTurnSnapshot& turn : turns) {
    const int rank = WorkRank(turn.Turn.Status);
    // Strictly greater, so the earlier of two equals stays: running, waiting for permission,
    // running rank 2, 4, 2 and the second turn is chosen.
    if (rank > best) {
      best = rank;
      // Turn points into the caller's vector, which must stay alive and unchanged while the result
      // is used.
      work = {.State = std::string(kWorkStatuses[rank - 1].state), .Turn = &turn};
    }
  }
  return work;
}

std::string currentWorkSummary(const domain::ConversationTurnSnapshot* turn) {
  if (turn == nullptr) return "";
  for (const domain::ConversationItem& item : turn->Items) {
    // Only the first item with the trigger's message decides; if it has neither notice nor visible
    // text, the summary is empty.
    if (!item.Message || item.Message->ID != turn->Turn.TriggerMessageID) continue;
    std::string_view text;
    if (item.Notice) text = base::TrimSpace(item.Notice->Summary);
    if (text.empty() && item.Message->Notice) text = base::TrimSpace(item.Message->Notice->Summary);
    if (!text.empty()) return truncateRunes(text, 300);
    return truncateRunes(visibleMessageText(*item.Message), 300);
  }
  return "";
}

std::string visibleMessageText(const domain::Message& message) {
  // Context-only messages, such as the greeting recruit_employee leaves for a new hire, are kept
  // out of summaries and results here.
  if (message.ContextOnly || message.Role == domain::kRoleTool) return "";
  std::string text;
  for (const domain::ContentBlock& block : message.Content) {
    if (block.Type != domain::kContentText) continue;
    const std::string_view part = base::TrimSpace(block.Text);
    if (part.empty()) continue;
    // The break is added only between kept parts: " a ", "  " and "b" become "a" and "b" on two
    // lines with no blank one.
    if (!text.empty()) text += "\n";
    text += part;
  }
  return text;
}

std::string truncateRunes(std::string_view text, std::ptrdiff_t limit) {
  text = base::TrimSpace(text);
  // Has to come before the cast below, which would turn a negative limit into a huge count.
  if (limit <= 0 || text.empty()) return "";
  // The prefix length is in bytes but falls on a character's end: "研发工程师" with limit 2 keeps 6
  // bytes, "研发". No ellipsis marks the cut.
  return std::string(text.substr(0, base::utf8::CharacterPrefixLength(text, static_cast<size_t>(limit))));
}

std::optional<domain::Run> latestEmployeeRun(const std::vector<domain::Run>& runs, std::string_view participant_id) {
  const domain::Run* latest = nullptr;
  for (const domain::Run& run : runs) {
    if (run.AgentID != participant_id) continue;
    // The ID settles equal times, so the answer does not depend on the order of runs.
    if (latest == nullptr || run.CreatedAt.After(latest->CreatedAt) ||
        (run.CreatedAt.Equal(latest->CreatedAt) && run.ID > latest->ID)) {
      latest = &run;
    }
  }
  if (latest == nullptr) return std::nullopt;
  return *latest;
}

VisibleResult latestVisibleEmployeeResult(const std::vector<domain::ConversationTurnSnapshot>& turns,
                                          std::string_view participant_id) {
  // Walks backwards and compares no times, so turns and their items are expected oldest first.
  for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
    if (!domain::RunStatusFinal(turn->Turn.Status)) continue;
    for (auto item = turn->Items.rbegin(); item != turn->Items.rend(); ++item) {
      if (!item->Message) continue;
      const domain::Message& message = *item->Message;
      if (message.AgentID != participant_id || message.Role != domain::kRoleAssistant || message.ContextOnly) continue;
      std::string text = visibleMessageText(message);
      // An answer without text does not end the search; an older one with text may still be found.
      if (text.empty()) continue;
      return {.Text = truncateRunes(text, 1000), .At = message.CreatedAt};
    }
  }
  return {};
}

base::Time employeeWorkUpdatedAt(const std::vector<domain::ConversationTurnSnapshot>& turns,
                                 const std::vector<domain::Run>& runs, std::string_view participant_id,
                                 base::Time result_time, const domain::Employee& employee,
                                 const domain::Conversation& conversation) {
  base::Time latest;
  KeepLatest(latest, employee.UpdatedAt);
  KeepLatest(latest, conversation.UpdatedAt);
  KeepLatest(latest, result_time);
  // Turns are not checked against the participant, so the caller must pass only that employee's;
  // runs may be the whole conversation's and are filtered below.
  for (const domain::ConversationTurnSnapshot& turn : turns) {
    KeepLatest(latest, turn.Turn.CreatedAt);
    KeepLatest(latest, turn.Turn.StartedAt);
    KeepLatest(latest, turn.Turn.FinishedAt);
    for (const domain::ConversationItem& item : turn.Items) KeepLatest(latest, item.CreatedAt);
  }
  for (const domain::Run& run : runs) {
    if (run.AgentID != participant_id) continue;
    KeepLatest(latest, run.CreatedAt);
    KeepLatest(latest, run.StartedAt);
    KeepLatest(latest, run.FinishedAt);
  }
  return latest;
}

}  // namespace velmar::tools::team
