// The main router against the API's route table (route_order.h), read as it stands: every row is
// served by the assembly and the groups the program adds to it, a request to a path of the row's
// pattern reaches that row and no other, the routes are listed in the table's order, and "GET /" is
// served only with static files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/route_order.h"
#include "internal/api/server.h"
#include "internal/api/social/routes.h"
#include "internal/assembly/local_api.h"
#include "internal/cloudnode/routes.h"
#include "internal/httpserver/router.h"
#include "internal/resources/embedded_files.h"
#include "internal/weixin/routes.h"

namespace velmar::assembly {
namespace {

struct Probe {
  std::string method;
  std::string path;
};

// A request the pattern matches: each one-segment wildcard filled with a segment no route names
// literally, a subtree entered one segment deep, so that a more specific route of the table would
// take it. (The table holds no "{name...}" and no "{$}".)
Probe ProbeOf(std::string_view pattern) {
  const size_t space = pattern.find(' ');
  Probe probe{.method = std::string(pattern.substr(0, space)), .path = ""};
  std::string_view path = pattern.substr(space + 1);
  while (!path.empty()) {
    path.remove_prefix(1);  // the "/" before the segment
    const size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    if (segment.starts_with("{")) {
      probe.path += "/probe-" + std::string(segment.substr(1, segment.size() - 2));
    } else if (segment.empty()) {
      probe.path += "/probe-below";  // the trailing "/" of a subtree
    } else {
      probe.path += "/" + std::string(segment);
    }
  }
  return probe;
}

// The server as the program builds it: the assembly's groups, then the chat channel's, the cloud
// node's and the online account's, which the program's start-up adds (their handlers are never
// called here, so they go without their services).
std::unique_ptr<api::Server> ProgramServer(const resources::EmbeddedFS* static_files) {
  return LocalAPI::New({})->Server(
      {.StaticFiles = static_files,
       .Groups = {std::make_shared<weixin::ChannelRoutes>(weixin::ChannelRoutesDeps{}),
                  std::make_shared<cloudnode::CloudNodeRoutes>(nullptr),
                  std::make_shared<social::SocialRoutes>(social::SocialRoutesDeps{})}});
}

// Whose row the router sends the probe of a row to; the row's own pattern when nothing shadows it.
std::string Reached(const httpserver::Router& router, std::string_view pattern) {
  const Probe probe = ProbeOf(pattern);
  const httpserver::Router::Decision decision = router.Resolve(probe.method, probe.path, "");
  if (decision.kind != httpserver::Router::Decision::Kind::kHandle) return "no route for " + probe.path;
  return decision.pattern;
}

TEST(RouteTableTest, EveryRowAnswersItsOwnRequests) {
  const resources::EmbeddedFS ui = resources::EmbeddedFS::FromFiles({{"index.html", "<!doctype html>"}});
  auto server = ProgramServer(&ui);
  httpserver::Router router;
  ASSERT_TRUE(server->registerRoutes(router));

  for (std::string_view row : api::RouteOrder()) {
    const std::string reached = Reached(router, row);
    if (reached == row) continue;
    const std::optional<size_t> by = api::routePosition(reached);
    ADD_FAILURE() << row << " (row " << *api::routePosition(row) << ") is answered by " << reached
                  << (by ? " (row " + std::to_string(*by) + ")" : "");
  }
}

// A router that takes the table's rows in order fails this check on a row that an earlier, more
// general one already answers, the way a first-match dispatch would.
TEST(RouteTableTest, AShadowedRowIsCaught) {
  httpserver::Router router;
  ASSERT_TRUE(router.Register("GET /api/company/team-tasks/{taskId}", [](auto&, auto&) {}));
  ASSERT_TRUE(router.Register("GET /api/company/team-tasks/", [](auto&, auto&) {}));
  EXPECT_EQ(Reached(router, "GET /api/company/team-tasks/{taskId}"), "GET /api/company/team-tasks/{taskId}");
  EXPECT_NE(Reached(router, "GET /api/company/team-tasks/"), "GET /api/company/team-tasks/");
}

TEST(RouteTableTest, RoutesAreListedInTheTablesOrder) {
  const resources::EmbeddedFS ui = resources::EmbeddedFS::FromFiles({{"index.html", "<!doctype html>"}});
  for (bool with_ui : {false, true}) {
    SCOPED_TRACE(with_ui);
    auto server = ProgramServer(with_ui ? &ui : nullptr);
    const std::vector<api::Route> rows = server->routeTable();
    ASSERT_FALSE(rows.empty());

    std::optional<size_t> previous;
    for (const api::Route& row : rows) {
      const std::optional<size_t> place = api::routePosition(row.Pattern);
      ASSERT_TRUE(place) << row.Pattern << " is not in the table";
      if (previous) {
        EXPECT_LT(*previous, *place) << row.Pattern << " comes too early, or twice";
      }
      previous = place;
    }
    EXPECT_EQ(rows.back().Pattern == "GET /", with_ui);
    // Without the web UI every row of the table but "GET /" is served.
    EXPECT_EQ(rows.size(), api::RouteOrder().size() - (with_ui ? 0 : 1));
  }
}

}  // namespace
}  // namespace velmar::assembly
