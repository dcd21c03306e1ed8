/*
 * Builds the text of one server-sent event from an agent event and writes it in a single call,
 * taking the event name from the payload object where it has one.
 */
#include "internal/api/sse.h"

#include "internal/api/event_payload.h"
#include "internal/base/json.h"

namespace velmar::api {

std::string sseFrame(std::string_view name, int64_t sequence, std::string_view data) {
  std::string frame = "event: ";
  for (char c : name) {
    if (c != '\r' && c != '\n') frame.push_back(c);
  }
  frame += "\n";
  if (sequence > 0) frame += "id: " + std::to_string(sequence) + "\n";
  frame += "data: ";
  // Appended unfiltered, so the caller must pass data without line breaks.
  frame += data;
  frame += "\n\n";
  return frame;
}

void writeSSE(httpserver::ResponseWriter& w, const domain::Event& event) {
  const base::Json payload = agentEventPayload(event);
  const auto type = payload.find("type");
  const std::string& name =
      type != payload.end() && type->is_string() ? type->get_ref<const std::string&>() : event.Type;
  (void)w.Write(sseFrame(name, event.Sequence, base::EncodeJson(payload)));
}

}  // namespace velmar::api
