/*
 * Turns an error into a one-key JSON object and hands it to writeJSON; the shorter overload first
 * derives the status from the error's kind.
 */
#include "internal/api/error_response.h"

#include <map>
#include <string>

#include "internal/api/error_status.h"
#include "internal/api/json_response.h"

namespace velmar::api {

void writeError(httpserver::ResponseWriter& w, int status, const base::Error& err) {
  writeJSON(w, status, std::map<std::string, std::string>{{"error", err.Text()}});
}

void writeError(httpserver::ResponseWriter& w, const base::Error& err) { writeError(w, errorStatus(err), err); }

}  // namespace velmar::api
