// One page of a conversation's history, turn by turn: each turn with the runs that served it and
// the stream entries that belong to it, plus the cursors for older pages and the stream position at
// which a live event stream resumes. The store reads pages (Store::ListConversationTurnPage); the
// API builds its own payload from them.
//
// In-memory records only: they are never stored and have no JSON form.
// Thread-safety: plain values; copies are independent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/domain/conversation.h"
#include "internal/domain/run.h"
#include "internal/domain/turn.h"

namespace velmar::domain {

// The page size asked for when none (0 or less) is given, and the largest one served.
inline constexpr int64_t kDefaultTurnPageLimit = 50;
inline constexpr int64_t kMaxTurnPageLimit = 100;

struct ConversationTurnPageOptions {
  // Wanted number of turns: 0 or less means 50, more than 100 means 100.
  int64_t Limit = 0;
  // A turn cursor (ConversationTurnPageInfo): only turns strictly before it are eligible. Empty or
  // unparseable text asks for the newest page.
  std::string Before;
  // When not empty, only this agent's turns and runs are read.
  std::string AgentID;
};

struct ConversationTurnPageInfo {
  // Cursors of the oldest and newest turn of the page's window; empty when the window is empty.
  // Turns listed only because they are still active never give a cursor.
  std::string OldestCursor;
  std::string NewestCursor;
  bool HasMoreBefore = false;  // more eligible turns exist before the window
  int64_t TurnLimit = 0;       // the limit applied, 1 to 100
};

struct ConversationTurnSnapshot {
  ConversationTurn Turn;
  std::vector<Run> Runs;                // the turn's runs, by creation time, then ID
  std::vector<ConversationItem> Items;  // the turn's stream entries by sequence, each with its sequence
};

struct ConversationTurnPage {
  std::vector<ConversationTurnSnapshot> Turns;  // oldest first
  ConversationTurnPageInfo PageInfo;
  // The highest stream sequence of the whole conversation (every agent), 0 when it has none: a live
  // stream resumed after it neither misses nor repeats anything the page holds.
  int64_t EventCursor = 0;
};

}  // namespace velmar::domain
