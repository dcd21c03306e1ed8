/*
 * Maps a status to an error kind, testing 429 first and then 500 to 599 inclusive.
 */
#include "internal/httpclient/status_kind.h"

namespace velmar::httpclient {

base::ErrorKind StatusKind(int status) {
  if (status == 429) return base::ErrorKind::kResourceExhausted;
  if (status >= 500 && status <= 599) return base::ErrorKind::kUnavailable;
  return base::ErrorKind::kUnknown;
}

}  // namespace velmar::httpclient
