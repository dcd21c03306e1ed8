#include "internal/api/json_response.h"

namespace velmar::api {

void writeJSONText(httpserver::ResponseWriter& w, int status, std::string json_text) {
  w.Headers().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  // The line break as a write of its own: appending it to the text could copy the whole of it.
  if (w.Write(json_text)) (void)w.Write("\n");
}

}  // namespace velmar::api
