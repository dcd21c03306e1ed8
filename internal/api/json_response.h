// Writing JSON answers: every endpoint answers through these two, so all answers share one form
// ("Content-Type: application/json", compact JSON with <, > and & escaped, a final line feed) and
// every error answer is {"error": text}.
// Thread-safety: they use only the writer they are given, which belongs to one request.
#pragma once

#include <string>

#include "internal/base/error.h"
#include "internal/base/json.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// Replaces any Content-Type set earlier, writes the status, then the value and a line feed. Write
// errors are ignored: the status is already sent.
void writeJSONText(httpserver::ResponseWriter& w, int status, const std::string& json_text);

template <class T>
void writeJSON(httpserver::ResponseWriter& w, int status, const T& value) {
  writeJSONText(w, status, base::EncodeJson(base::ToJson(value)));
}

void writeError(httpserver::ResponseWriter& w, int status, const base::Error& err);
// The same with the status that the error's kind gives (errorStatus, error_status.h).
void writeError(httpserver::ResponseWriter& w, const base::Error& err);

}  // namespace velmar::api
