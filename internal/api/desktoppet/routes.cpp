/*
 * Binds the pet's endpoints to the handlers of this object; the lambdas capture this, so the group
 * must outlive the routes it hands out.
 */
#include "internal/api/desktoppet/routes.h"

namespace velmar::api::desktoppet {

std::vector<Route> DesktopPetRoutes::Routes() {
  return {
      {"GET /api/desktop-pet/overview", [this](auto& r, auto& w) { handleDesktopPetOverview(r, w); }},
      {"POST /api/desktop-pet/open", [this](auto& r, auto& w) { handleDesktopPetOpen(r, w); }},
      {"POST /api/desktop-pet/reply", [this](auto& r, auto& w) { handleDesktopPetReply(r, w); }},
      {"GET /api/desktop-pet/events", [this](auto& r, auto& w) { handleDesktopPetEvents(r, w); }},
  };
}

}  // namespace velmar::api::desktoppet
