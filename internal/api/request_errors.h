// The errors the local API's own layers answer with, and the one table that gives each its HTTP
// status. Handlers answer an error as writeError(w, errorStatus(err), err), so that a status is
// decided here and nowhere else.
//
// Thread-safety: immutable values and a pure function.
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

// 403 for the host and origin refusals, 415 for a body that is not JSON, 400 for an empty or
// malformed body; for file references (file_reference.h) 404 for a file or line that is gone, 415
// for a file that is not text and 400 for a path outside the workspace or a conversation without
// one; 500 for anything else.
int errorStatus(const base::Error& err);

}  // namespace velmar::api
