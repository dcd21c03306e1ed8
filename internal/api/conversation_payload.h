// The payloads of conversations, runs and turn pages, as the web UI and the client API read them.
// Objects come out with their keys in byte order; the records nested in them (team, participants,
// turn sources, notices) keep their own key order and omission rules.
//
// conversationPayload: the conversation's fields plus "defaultAgentId" (the first participant's
// ID, "" when there is none), "participants" and "agents" (the same list, [] when empty);
// "workspaceRoots" null when empty, "sidebarOrder" and "archivedAt" null when unset.
//
// runSnapshotPayload: "id", "conversationId", "agentId", "turnId", "status", "createdAt" and
// "events", one agentEventPayload object per event in the order given.
//
// conversationTurnPagePayload: "conversation", "turns", "eventCursor" and "pageInfo". Each turn
// carries its runs, each run only the events of that turn's items that belong to it, and its items
// ("message" for a message item that has one, "notice" (or null) for a notice item, "event" for an
// event item that has one; "runId" null when empty).
//
// Thread-safety: pure functions.
#pragma once

#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/domain/conversation.h"
#include "internal/domain/event.h"
#include "internal/domain/run.h"
#include "internal/domain/turn_page.h"

namespace velmar::api {

base::Json conversationPayload(const domain::Conversation& conversation);

base::Json runSnapshotPayload(const std::vector<domain::Event>& events, const domain::Run& run);

base::Json conversationTurnPagePayload(const domain::Conversation& conversation,
                                       const domain::ConversationTurnPage& page);

}  // namespace velmar::api
