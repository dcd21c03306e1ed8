// The kind of failure an answer's status reports, for callers that fail on a status outside
// 200-299: what the answer means to whoever retries or reports it, whatever the service's body says.
//
// Thread-safety: a pure function.
#pragma once

#include "internal/base/error.h"

namespace velmar::httpclient {

// 429: resource exhausted (a rate limit or quota; retry later); 5xx: unavailable; any other status:
// kUnknown, since the status alone does not say whose fault it is (a 404 of a service is no 404 of
// the request that led to it).
base::ErrorKind StatusKind(int status);

}  // namespace velmar::httpclient
