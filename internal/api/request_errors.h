// The errors the local API's own layers answer with. Each carries its kind, so that
// writeError(w, err) answers it with the status the one table gives (error_status.h): 403 for the
// host and origin refusals (kPermissionDenied), 415 for a body that is not JSON
// (kUnsupportedMediaType), 400 for an empty or malformed body (kInvalidArgument).
//
// Thread-safety: immutable values.
#pragma once

#include "internal/base/error.h"

namespace velmar::api {

// "host not allowed": the Host header names neither this machine nor the configured listening
// address (a page reached through a DNS name that was re-pointed at this machine).
extern const base::Error kErrHostNotAllowed;
// "origin not allowed": a state-changing request sent by a page of another origin.
extern const base::Error kErrOriginNotAllowed;
// "content type must be application/json": a request body under another type (a form or a
// text/plain body that a page may send without asking).
extern const base::Error kErrBodyNotJSON;
// "EOF": the request has no body at all. Handlers for which a body is optional test for it.
extern const base::Error kErrEmptyBody;
// The identity of a body that does not decode; the error's own text is the decoder's message.
extern const base::Error kErrMalformedBody;

}  // namespace velmar::api
