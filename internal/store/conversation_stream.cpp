/*
 * Turns messages and run events into rows of the conversation stream, and turns such rows back
 * into events for a client that reads on from a known sequence. Both writers fill a
 * ConversationItem and pass it to one insert, which stores the whole item as JSON beside the
 * columns used to find it. The replay works on items already loaded and touches no database.
 */
#include "internal/store/conversation_stream.h"

#include <string>
#include <utility>

#include "internal/base/json.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

// The sequence is missing from the column list because the database assigns it. The JSON is built
// before that number exists, so it cannot hold it.
base::Status InsertItem(Transaction& tx, const domain::ConversationItem& item) {
  VELMAR_TRY(tx.Exec(
      "INSERT INTO conversation_items (id, conversation_id, turn_id, run_id, kind, value_json, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {item.ID, item.ConversationID, item.TurnID, item.RunID, item.Kind, base::ToJsonText(item),
       timeString(item.CreatedAt)}));
  return base::Ok();
}

}  // namespace

base::Status appendSQLiteMessageItem(Transaction& tx, const domain::Message& message) {
  // Having no entry counts as success, so the caller's transaction still commits the message
  // itself.
  if (message.TurnID.empty() || message.ContextOnly || message.Role == domain::kRoleTool) return base::Ok();
  domain::ConversationItem item{
      .ID = std::string(domain::kItemIDPrefix) + message.ID,
      .ConversationID = message.ConversationID,
      .TurnID = message.TurnID,
      .RunID = message.RunID,
      .AgentID = message.AgentID,
      .Message = message,
      .CreatedAt = message.CreatedAt,
  };
  // A notice entry keeps the message copy set above. The replay reads that copy and not Notice, so
  // without it the entry would yield no event.
  if (message.Notice) {
    item.Kind = domain::kItemKindNotice;
    item.Notice = message.Notice;
  } else {
    item.Kind = domain::kItemKindMessage;
  }
  return InsertItem(tx, item);
}

// The conversation comes from the event, while turn, run and agent come from the run. An empty
// turn ID is not refused here.
base::Status appendSQLiteEventItem(Transaction& tx, const domain::Event& event, const domain::Run& run) {
  return InsertItem(tx, domain::ConversationItem{
                            .ID = std::string(domain::kItemIDPrefix) + event.ID,
                            .ConversationID = event.ConversationID,
                            .TurnID = run.TurnID,
                            .RunID = run.ID,
                            .AgentID = run.AgentID,
                            .Kind = std::string(domain::kItemKindEvent),
                            .Event = event,
                            .CreatedAt = event.CreatedAt,
                        });
}

std::vector<domain::Event> conversationEventsAfter(std::span<const domain::ConversationItem> items,
                                                   int64_t after) {
  std::vector<domain::Event> events;
  events.reserve(items.size());
  for (const domain::ConversationItem& item : items) {
    // Strictly above: a caller that has seen sequence 5 passes 5 and gets 6 onwards.
    if (item.Sequence <= after) continue;
    if (item.Kind == domain::kItemKindEvent && item.Event) {
      domain::Event event = *item.Event;
      // Replaces the number inside the stored event, so the caller can pass the last event's
      // sequence as the next `after`.
      event.Sequence = item.Sequence;
      events.push_back(std::move(event));
    } else if ((item.Kind == domain::kItemKindMessage || item.Kind == domain::kItemKindNotice) &&
               item.Message) {
      // The ID is derived from the entry, so replaying twice gives the same one: message "m1" has
      // entry "item-m1" and event "replay-item-m1".
      events.push_back(domain::Event{
          .Sequence = item.Sequence,
          .ID = std::string(domain::kReplayEventIDPrefix) + item.ID,
          .Type = std::string(domain::kEventMessageAdded),
          .RunID = item.RunID,
          .ConversationID = item.ConversationID,
          .Payload = base::AnyJson{{"message", base::ToAnyJson(base::ToJson(*item.Message))}},
          .CreatedAt = item.CreatedAt,
      });
    }
  }
  return events;
}

}  // namespace velmar::store
