// A board whose waiting work cannot be handed out: one team ("conv-t", team T0002) with a leader
// ("emp-lead") and five members, each of whom holds one started task; every other task waits
// ("unclaimed", dispatch "pending") for one of them, so a start-up pass over it sends nothing and
// changes nothing. Every task carries its assignee's plan of three todos, one of them completed.
//
// Errors: a failed write ends the process with a message on stderr (benchmarks only).
#pragma once

#include <string>

#include "internal/store/sqlite_store.h"

namespace velmar::bench {

inline constexpr int kBusyBoardMembers = 5;

// The i-th member's employee ID; its participant ID is "p-" and the employee ID.
std::string BusyBoardMember(int i);
// Writes the team, its people and `tasks` tasks (the first kBusyBoardMembers are the started ones)
// through the store.
void FillBusyBoard(store::SQLiteStore& state, int tasks);

}  // namespace velmar::bench
