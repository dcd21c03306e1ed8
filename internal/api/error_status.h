// The one table from error kinds to HTTP statuses. Handlers answer a failure with the status its
// kind gives (writeError(w, err), or writeError(w, errorStatus(err), err)) wherever the endpoint
// does not fix the status itself; the errors are given their kinds where they are made.
//
// Thread-safety: pure functions.
#pragma once

#include "internal/base/error.h"

namespace velmar::api {

// The status that answers an error of the given kind: 400 invalid argument, 401 unauthenticated,
// 403 permission denied, 404 not found, 409 already exists, conflict and failed precondition,
// 413 payload too large, 415 unsupported media type, 429 resource exhausted, 499 canceled (the
// caller went away), 503 unavailable, 504 deadline exceeded, 500 for an internal error and for one
// without a kind.
int HTTPStatus(base::ErrorKind kind);

// HTTPStatus of the error's kind (wrapping keeps it): 500 for an error without one, whatever its
// text.
int errorStatus(const base::Error& err);

// A peer this machine relies on (the cloud, a registry, a search service, a speech recogniser)
// failed or answered what cannot be used: a bad gateway, which no error kind gives, so the handlers
// that pass such a failure on name this status themselves.
inline constexpr int kStatusBadGateway = 502;

}  // namespace velmar::api
