// Writing JSON answers: every endpoint answers through these, so all answers share one form
// ("Content-Type: application/json", compact JSON with <, > and & escaped, a final line feed);
// error answers are written by writeError (error_response.h), which handlers get from here too.
// writeJSON encodes any record, so this header holds the JSON codec: a handler file includes it,
// and a file that only refuses requests includes error_response.h.
// Thread-safety: they use only the writer they are given, which belongs to one request.
#pragma once

#include <string>

#include "internal/api/error_response.h"
#include "internal/base/json.h"
#include "internal/base/json_text.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// Replaces any Content-Type set earlier, writes the status, then the value and a line feed. Write
// errors are ignored: the status is already sent.
void writeJSONText(httpserver::ResponseWriter& w, int status, std::string json_text);

// A record is encoded straight from its field table (json_text.h), with no tree of JSON values
// in between.
template <class T>
void writeJSON(httpserver::ResponseWriter& w, int status, const T& value) {
  writeJSONText(w, status, base::JsonText(value));
}
// A value already built is encoded as it is: ToJson would copy it whole first, which a long list
// pays for once more.
inline void writeJSON(httpserver::ResponseWriter& w, int status, const base::Json& value) {
  writeJSONText(w, status, base::EncodeJson(value));
}

}  // namespace velmar::api
