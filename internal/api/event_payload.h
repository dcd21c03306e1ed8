// agentEventPayload: an event as clients read it, in the conversation and run streams and inside
// run and turn-page answers. Clients know tool events by their display name and group, and know no
// "tool.failed": a failed tool reaches them as "tool.completed" with "isError" true.
//
// The object starts with "type", "runId", "conversationId" and "createdAt" (the event's ID and
// sequence are not part of it). When the payload is an object its keys are copied in, replacing
// base keys of the same name, except for the runtime's bookkeeping types ("runtime.token_usage",
// "runtime.context_injected", the three "runtime.auto_compact_*" and the two
// "context_compression.*"), whose payload goes whole under "payload". A payload of another kind
// adds nothing. Then, by the event's own type:
//   "run.failed"                      "error" is "run failed" unless the payload gave one;
//   "tool.started", "tool.permission_required", "tool.permission_approved",
//   "tool.permission_rejected"        tool display metadata;
//   "tool.completed", "tool.cancelled" tool display metadata; "resultSummary" defaults to the
//                                     value under "content" (null when there is none);
//   "tool.failed"                     as "tool.completed", and "type" becomes "tool.completed";
//   "file.changed"                    "changeType" "modified", "summary" "文件已修改";
//   "message.added"                   a message that a conversation's replay made from a stored
//                                     message (event ID "replay-…") becomes messagePayload's
//                                     object; any other form is left as it is.
// Keys come out in byte order.
//
// Thread-safety: pure functions (the tool catalog is immutable).
#pragma once

#include "internal/api/payload_object.h"
#include "internal/base/json_fwd.h"
#include "internal/domain/event.h"

namespace velmar::api {

base::Json agentEventPayload(const domain::Event& event);

// Sets "displayName" and "groupId" from the tool catalog for the trimmed text under "name"
// (the name itself and "other" for a tool the catalog does not know); nothing when "name" is not
// a text or is blank.
void appendToolDisplayMetadata(PayloadObject& object);

}  // namespace velmar::api
