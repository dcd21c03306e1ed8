// Checks of what a group was assembled without: a server built without a store or a bus (tests of
// the chain alone) answers the handlers that need one 500 "missing store" / "missing event bus".
#pragma once

#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// True when store is set; otherwise answers 500 "missing store" and gives false.
bool requireStore(const void* store, httpserver::ResponseWriter& w);
// True when bus is set; otherwise answers 500 "missing event bus" and gives false.
bool requireBus(const void* bus, httpserver::ResponseWriter& w);

}  // namespace velmar::api
