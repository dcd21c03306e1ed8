// The pure steps of reading a turn history page (Store::ListConversationTurnPage): turn cursors,
// the choice of a page's turns, and the grouping of runs and stream entries under them. Exposed for
// the store's operation file and its tests.
//
// A turn cursor is the turn's creation time in UTC (RFC 3339, "Z", fraction trimmed of trailing
// zeros, the zero time as the year-1 time), "|turn:", and the turn's ID. A turn is before a cursor
// when it was created earlier, or at the same instant with "turn:" + its ID sorting before the
// cursor's key (bytes); so a turn is never before its own cursor.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/base/time.h"
#include "internal/domain/conversation.h"
#include "internal/domain/run.h"
#include "internal/domain/turn.h"
#include "internal/domain/turn_page.h"

namespace velmar::store {

std::string formatConversationTurnCursor(const domain::ConversationTurn& turn);

// A parsed cursor: the time before the first "|" and everything after it (normally "turn:" + ID).
struct TurnCursor {
  base::Time Time;
  std::string Key;
};
// nullopt when the text has no "|" or its time part is not RFC 3339 (with or without a fraction,
// "Z" or a numeric offset).
std::optional<TurnCursor> parseConversationTurnCursor(std::string_view text);

bool turnBeforeCursor(const base::Time& cursor_time, std::string_view cursor_key,
                      const domain::ConversationTurn& turn);

// The turns of one page, oldest first (creation instant, then ID), with their IDs and the page
// information.
struct TurnPageSelection {
  std::vector<domain::ConversationTurn> Turns;
  std::unordered_set<std::string> IDs;
  domain::ConversationTurnPageInfo Info;
};

// Chooses a page among a conversation's turns (of agent_id only, when it is not empty): the last
// `limit` (clamped to 1..100, 50 for 0 or less) of the turns before the cursor `before`, or of all
// of them when it does not parse; on such a newest page every unfinished turn outside that window
// joins the selection in its chronological place, without moving the cursors.
TurnPageSelection selectConversationTurnPage(std::vector<domain::ConversationTurn> turns, int64_t limit,
                                             std::string_view before, std::string_view agent_id);

// One snapshot per selected turn, in selection order: the runs of that turn (by creation instant,
// then ID) and its entries (by sequence). Runs and entries of other turns are dropped.
std::vector<domain::ConversationTurnSnapshot> buildConversationTurnSnapshots(
    std::span<const domain::Run> runs, std::span<const domain::ConversationItem> items,
    const TurnPageSelection& selection);

}  // namespace velmar::store
