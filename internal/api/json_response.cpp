#include "internal/api/json_response.h"

namespace velmar::api {

void writeJSONText(httpserver::ResponseWriter& w, int status, const std::string& json_text) {
  w.Headers().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  // Two writes rather than one joined copy: the writers below hold a short answer whole anyway.
  if (w.Write(json_text)) (void)w.Write("\n");
}

}  // namespace velmar::api
