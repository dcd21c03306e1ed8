/*
 * Cleans and compares the values that go into a board task, and answers simple questions about its
 * status and members. Nothing here reads the store or changes its arguments: the cleaning
 * functions return new values, and a bad priority comes back as an error built by refusal.
 */
#include "internal/teamtask/normalize.h"

#include <algorithm>
#include <set>

#include "internal/base/text.h"

namespace velmar::teamtask {

base::Error refusal(std::string text) {
  return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument);
}

base::Result<domain::TeamTaskPriority> normalizePriority(std::string_view priority) {
  if (priority.empty()) return std::string(domain::kTaskPriorityNormal);
  for (std::string_view known : {domain::kTaskPriorityLow, domain::kTaskPriorityNormal,
                                 domain::kTaskPriorityHigh, domain::kTaskPriorityUrgent}) {
    if (priority == known) return std::string(known);
  }
  return base::Fail(refusal("任务优先级无效"));
}

std::vector<domain::ID> normalizeIDs(const std::vector<domain::ID>& ids) {
  std::vector<domain::ID> cleaned;
  // The views point into the strings of ids, which stay unchanged for the whole call, so no text
  // is copied for the lookup.
  std::set<std::string_view> seen;
  for (const domain::ID& id : ids) {
    if (!id.empty() && seen.insert(id).second) cleaned.push_back(id);
  }
  return cleaned;
}

std::vector<std::string> normalizeStrings(const std::vector<std::string>& values) {
  std::vector<std::string> trimmed;
  trimmed.reserve(values.size());
  for (const std::string& value : values) trimmed.emplace_back(base::TrimSpace(value));
  // Trimming has to come first: " a" and "a" become equal and collapse into one entry, and a blank
  // entry becomes empty and is dropped.
  return normalizeIDs(trimmed);
}

std::optional<base::Time> cloneTime(const std::optional<base::Time>& time) {
  if (!time) return std::nullopt;
  return time->UTC();
}

bool sameTime(const std::optional<base::Time>& a, const std::optional<base::Time>& b) {
  // With at least one side absent, they are the same only if both are.
  if (!a || !b) return !a && !b;
  return a->Equal(*b);
}

bool sameIDSet(const std::vector<domain::ID>& a, const std::vector<domain::ID>& b) {
  // Checks one direction only, which is enough when neither list has repeats: equal sizes then
  // leave no room for an extra ID in b. With repeats, {x, x} would match {x, y}.
  return a.size() == b.size() &&
         std::ranges::all_of(a, [&b](const domain::ID& id) { return std::ranges::find(b, id) != b.end(); });
}

bool taskDefinitionEditable(const domain::TeamTask& task) {
  return task.Status == domain::kTaskUnclaimed || task.Status == domain::kTaskInProgress ||
         task.Status == domain::kTaskBlocked;
}

bool taskActorParticipates(const domain::TeamTask& task, std::string_view employee_id) {
  // An unassigned task has an empty assignee, which an empty employee_id would otherwise match.
  if (employee_id.empty()) return false;
  return task.AssigneeEmployeeID == employee_id ||
         std::ranges::find(task.CollaboratorEmployeeIDs, employee_id) != task.CollaboratorEmployeeIDs.end();
}

}  // namespace velmar::teamtask
