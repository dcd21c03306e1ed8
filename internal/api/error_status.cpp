/*
 * Maps error kinds to HTTP statuses through one switch, which errorStatus reaches with the kind it
 * reads from the error.
 */
#include "internal/api/error_status.h"

namespace velmar::api {

int HTTPStatus(base::ErrorKind kind) {
  using enum base::ErrorKind;
  switch (kind) {
    case kInvalidArgument:
      return 400;
    case kUnauthenticated:
      return 401;
    case kPermissionDenied:
      return 403;
    case kNotFound:
      return 404;
    case kAlreadyExists:
    case kConflict:
    case kFailedPrecondition:
      return 409;
    case kPayloadTooLarge:
      return 413;
    case kUnsupportedMediaType:
      return 415;
    case kResourceExhausted:
      return 429;
    case kCanceled:
      return 499;
    case kUnavailable:
      return 503;
    case kDeadlineExceeded:
      return 504;
    // These leave the switch for the final 500, as does a value outside the enumerators. With no
    // default label, a compiler that checks switches can point out a kind added later.
    case kUnknown:
    case kInternal:
      break;
  }
  return 500;
}

int errorStatus(const base::Error& err) { return HTTPStatus(err.Kind()); }

}  // namespace velmar::api
