/*
 * Guards for handlers whose store or bus may be null: on false the 500 is already written, so the
 * caller must return at once. The void pointers let one check serve every store type.
 */
#include "internal/api/required.h"

#include "internal/api/error_response.h"

namespace velmar::api {
namespace {

const base::Error kErrNoStore = base::Error::Sentinel("missing store", base::ErrorKind::kInternal);
const base::Error kErrNoEventBus = base::Error::Sentinel("missing event bus", base::ErrorKind::kInternal);

}  // namespace

bool requireStore(const void* store, httpserver::ResponseWriter& w) {
  if (store != nullptr) return true;
  writeError(w, kErrNoStore);
  return false;
}

bool requireBus(const void* bus, httpserver::ResponseWriter& w) {
  if (bus != nullptr) return true;
  writeError(w, kErrNoEventBus);
  return false;
}

}  // namespace velmar::api
