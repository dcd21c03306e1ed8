/*
 * Builds JSON objects from conversations, runs and turn pages. A page is made from the inside out:
 * items and runs become objects, these go into their turn, and the turns join the conversation and
 * the cursors. Single run snapshots and the runs inside a turn share runObject, so both have the
 * same shape. Events are passed around as pointers into the caller's data, which must stay in
 * place until the call returns.
 */
#include "internal/api/conversation_payload.h"

#include <map>
#include <span>
#include <string>

#include "internal/api/event_payload.h"
#include "internal/api/message_payload.h"
#include "internal/api/payload_object.h"
#include "internal/base/json.h"

namespace velmar::api {
namespace {

// Takes pointers so that callers can pick out events without copying them. Each pointer is
// dereferenced unchecked and must not be null. The events are neither sorted nor matched against
// run.ID here.
base::Json runObject(const domain::Run& run, std::span<const domain::Event* const> events) {
  base::Json event_objects = base::Json::array();
  for (const domain::Event* event : events) event_objects.push_back(agentEventPayload(*event));
  return objectJson({{"id", run.ID},
                     {"conversationId", run.ConversationID},
                     {"agentId", run.AgentID},
                     {"turnId", run.TurnID},
                     {"status", run.Status},
                     {"createdAt", base::ToJson(run.CreatedAt)},
                     {"events", std::move(event_objects)}});
}

base::Json itemObject(const domain::ConversationItem& item) {
  // Kept as a PayloadObject until the end so that the optional keys can be added before the
  // conversion to JSON.
  PayloadObject object = {{"id", item.ID},
                          {"sequence", item.Sequence},
                          {"kind", item.Kind},
                          {"turnId", item.TurnID},
                          {"runId", textOrNull(item.RunID)},
                          {"agentId", item.AgentID},
                          {"createdAt", base::ToJson(item.CreatedAt)}};
  // Both the kind and the value must be there: an event item that also carried a message would not
  // show it.
  if (item.Kind == domain::kItemKindMessage && item.Message) object["message"] = messagePayload(*item.Message);
  // Unlike the message and event keys, this one does not depend on a value being set, so readers
  // find "notice" on every notice item.
  if (item.Kind == domain::kItemKindNotice) object["notice"] = base::ToJson(item.Notice);
  if (item.Kind == domain::kItemKindEvent && item.Event) object["event"] = agentEventPayload(*item.Event);
  return objectJson(std::move(object));
}

base::Json turnObject(const domain::ConversationTurnSnapshot& snapshot) {
  // The pointers refer to events inside snapshot.Items, which is const here and outlives the map.
  std::map<std::string, std::vector<const domain::Event*>> events_by_run;
  base::Json items = base::Json::array();
  for (const domain::ConversationItem& item : snapshot.Items) {
    items.push_back(itemObject(item));
    // Grouped by the event's own RunID, not the item's. Each such event appears twice in the turn,
    // once among the items and once under its run.
    if (item.Kind == domain::kItemKindEvent && item.Event) events_by_run[item.Event->RunID].push_back(&*item.Event);
  }
  base::Json runs = base::Json::array();
  // operator[] adds an empty list for a run without events, which becomes []. Events whose run is
  // not in snapshot.Runs show up among the items only.
  for (const domain::Run& run : snapshot.Runs) runs.push_back(runObject(run, events_by_run[run.ID]));
  const domain::ConversationTurn& turn = snapshot.Turn;
  return objectJson({{"id", turn.ID},
                     {"conversationId", turn.ConversationID},
                     {"agentId", turn.AgentID},
                     {"triggerMessageId", turn.TriggerMessageID},
                     {"source", base::ToJson(turn.Source)},
                     {"status", turn.Status},
                     {"createdAt", base::ToJson(turn.CreatedAt)},
                     {"startedAt", base::ToJson(turn.StartedAt)},
                     {"finishedAt", base::ToJson(turn.FinishedAt)},
                     {"error", turn.Error},
                     {"runs", std::move(runs)},
                     {"items", std::move(items)}});
}

}  // namespace

base::Json conversationPayload(const domain::Conversation& c) {
  // Converted once and used under two keys, so "participants" and "agents" cannot differ.
  const base::Json participants = base::ToJson(c.Participants);
  // For "defaultAgentId", empty() is tested before front(), which is undefined on an empty vector.
  // The first participant counts, whether or not it is the leader.
  return objectJson({{"id", c.ID},
                     {"groupId", c.GroupID},
                     {"teamId", c.TeamID},
                     {"kind", c.Kind},
                     {"title", c.Title},
                     {"nameSource", c.NameSource},
                     {"threadId", c.ThreadID},
                     {"team", base::ToJson(c.Team)},
                     {"defaultAgentId", c.Participants.empty() ? std::string() : c.Participants.front().ID},
                     {"workspacePath", c.WorkspacePath},
                     {"workspaceRoots", c.WorkspaceRoots.empty() ? base::Json(nullptr) : base::ToJson(c.WorkspaceRoots)},
                     {"sidebarOrder", base::ToJson(c.SidebarOrder)},
                     {"archivedAt", base::ToJson(c.ArchivedAt)},
                     {"reasoningEffort", c.ReasoningEffort},
                     {"participants", participants},
                     {"agents", participants},
                     {"createdAt", base::ToJson(c.CreatedAt)},
                     {"updatedAt", base::ToJson(c.UpdatedAt)}});
}

// Every event given is written under the run, whatever its RunID, so the caller chooses the right
// ones.
base::Json runSnapshotPayload(const std::vector<domain::Event>& events, const domain::Run& run) {
  std::vector<const domain::Event*> pointers;
  pointers.reserve(events.size());
  // The loop variable must be a reference: the address of a copy would dangle after each round.
  for (const domain::Event& event : events) pointers.push_back(&event);
  return runObject(run, pointers);
}

base::Json conversationTurnPagePayload(const domain::Conversation& conversation,
                                       const domain::ConversationTurnPage& page) {
  base::Json turns = base::Json::array();
  // Turns keep the order of the page, and each groups its events separately, so a run listed in
  // two turns does not mix their events.
  for (const domain::ConversationTurnSnapshot& snapshot : page.Turns) turns.push_back(turnObject(snapshot));
  const domain::ConversationTurnPageInfo& info = page.PageInfo;
  return objectJson({{"conversation", conversationPayload(conversation)},
                     {"turns", std::move(turns)},
                     {"eventCursor", page.EventCursor},
                     {"pageInfo", objectJson({{"oldestCursor", info.OldestCursor},
                                              {"newestCursor", info.NewestCursor},
                                              {"hasMoreBefore", info.HasMoreBefore},
                                              {"turnLimit", info.TurnLimit}})}});
}

}  // namespace velmar::api
