#include "internal/api/json_response.h"

namespace velmar::api {

void writeJSONText(httpserver::ResponseWriter& w, int status, const std::string& json_text) {
  w.Headers().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  (void)w.Write(json_text + "\n");
}

}  // namespace velmar::api
