#include "internal/api/json_response.h"

#include <map>

#include "internal/api/error_status.h"

namespace velmar::api {

void writeJSONText(httpserver::ResponseWriter& w, int status, const std::string& json_text) {
  w.Headers().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  (void)w.Write(json_text + "\n");
}

void writeError(httpserver::ResponseWriter& w, int status, const base::Error& err) {
  writeJSON(w, status, std::map<std::string, std::string>{{"error", err.Text()}});
}

void writeError(httpserver::ResponseWriter& w, const base::Error& err) { writeError(w, errorStatus(err), err); }

}  // namespace velmar::api
