// Reading a JSON request body: every endpoint that takes a body reads it through readJSON, the one
// place where the local API touches a request body.
//
// A body must be one JSON value sent as "application/json" (any letter case, parameters such as
// charset allowed): a form or a text/plain body is refused, so a page of another site cannot post
// to the API without the browser asking first. An empty body needs no type (a bare approve or
// reject) and is reported as kErrEmptyBody ("EOF"). Only the first value is read; what follows it
// is ignored, as are keys the target does not know.
//
// Errors (see request_errors.h for their statuses): kErrBodyNotJSON, kErrEmptyBody, and for a body
// that does not decode an error that Is kErrMalformedBody and reads as the decoder's message (which
// names a position or a key, never the body's text; JSON nested past base::kMaxJsonDepth is
// refused too).
// Thread-safety: uses only the request it is given, which belongs to one task.
#pragma once

#include "internal/api/request_errors.h"
#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/httpserver/request.h"

namespace velmar::api {

// The first JSON value of the body, checked as described above.
base::Result<base::Json> readJSONValue(httpserver::Request& r);

template <class T>
base::Status readJSON(httpserver::Request& r, T& target) {
  VELMAR_ASSIGN_OR_RETURN(base::Json value, readJSONValue(r));
  if (base::Status decoded = base::FromJson(value, target); !decoded) {
    return base::Fail(base::Error::WrapWithText(decoded.error().Text(), kErrMalformedBody));
  }
  return base::Ok();
}

// True for "application/json" with or without parameters, in any letter case.
bool isJSONContentType(std::string_view content_type);

}  // namespace velmar::api
