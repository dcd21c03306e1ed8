// Server-sent events of the conversation and run streams. One event is
//   "event: NAME\n", then "id: SEQUENCE\n" only when the sequence is above 0, then "data: JSON\n\n"
// with the compact JSON of agentEventPayload on one line. Live events carry sequence 0 and so no
// id; events replayed from a conversation's stream carry their entry's sequence, which a client
// that reconnects sends back as "Last-Event-ID". The name is the payload object's "type" when that
// is a text (so a failed tool goes out as "tool.completed"), else the event's own type.
// No carriage return is ever written, and no line feed inside a line.
//
// writeSSE does not flush: the stream handlers flush after each batch. Write errors are ignored;
// the stream ends when its client goes away.
// Thread-safety: writeSSE uses only the writer it is given; sseFrame is a pure function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/domain/event.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// The text of one event; line breaks are taken out of the name.
std::string sseFrame(std::string_view name, int64_t sequence, std::string_view data);

void writeSSE(httpserver::ResponseWriter& w, const domain::Event& event);

}  // namespace velmar::api
