/*
 * Defines the API layers' shared errors, pairing each fixed text with the kind that decides its
 * HTTP status, so that code elsewhere can answer with them or test for them by identity.
 */
#include "internal/api/request_errors.h"

namespace velmar::api {

using enum base::ErrorKind;

const base::Error kErrHostNotAllowed = base::Error::Sentinel("host not allowed", kPermissionDenied);
const base::Error kErrOriginNotAllowed = base::Error::Sentinel("origin not allowed", kPermissionDenied);
const base::Error kErrBodyNotJSON = base::Error::Sentinel("content type must be application/json", kUnsupportedMediaType);
const base::Error kErrEmptyBody = base::Error::Sentinel("EOF", kInvalidArgument);
const base::Error kErrMalformedBody = base::Error::Sentinel("malformed request body", kInvalidArgument);

}  // namespace velmar::api
