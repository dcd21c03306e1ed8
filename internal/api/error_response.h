// Writing error answers: every error answer is {"error": text}, written as every JSON answer is
// (json_response.h). Apart from the JSON codec, so that the middleware and the files that only
// refuse a request do not compile it.
// Thread-safety: they use only the writer they are given, which belongs to one request.
#pragma once

#include "internal/base/error.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// The status, then {"error": err's text}. Write errors are ignored: the status is already sent.
void writeError(httpserver::ResponseWriter& w, int status, const base::Error& err);
// The same with the status that the error's kind gives (errorStatus, error_status.h).
void writeError(httpserver::ResponseWriter& w, const base::Error& err);

}  // namespace velmar::api
