#include "internal/api/json_response.h"

namespace velmar::api {

void writeJSONText(httpserver::ResponseWriter& w, int status, std::string json_text) {
  w.Headers().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  json_text += '\n';
  (void)w.Write(json_text);
}

}  // namespace velmar::api
