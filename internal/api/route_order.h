// The API's route table: every pattern the main router may serve, in the order the server
// registers and lists them. The table is the whole API's, routes of subsystems not built yet
// included, so that a subsystem adding its route group edits nothing here.
//
// Thread-safety: read-only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace velmar::api {

// The patterns in table order, "GET /" (the embedded web UI) last.
std::span<const std::string_view> RouteOrder();

// The pattern's place in RouteOrder, or nothing for a pattern the table does not hold.
std::optional<size_t> routePosition(std::string_view pattern);

}  // namespace velmar::api
