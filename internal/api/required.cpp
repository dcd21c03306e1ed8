#include "internal/api/required.h"

#include "internal/api/error_response.h"

namespace velmar::api {
namespace {

const base::Error kErrNoStore = base::Error::Sentinel("missing store");
const base::Error kErrNoEventBus = base::Error::Sentinel("missing event bus");

}  // namespace

bool requireStore(const void* store, httpserver::ResponseWriter& w) {
  if (store != nullptr) return true;
  writeError(w, 500, kErrNoStore);
  return false;
}

bool requireBus(const void* bus, httpserver::ResponseWriter& w) {
  if (bus != nullptr) return true;
  writeError(w, 500, kErrNoEventBus);
  return false;
}

}  // namespace velmar::api
