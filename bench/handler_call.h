// Calling one route of a route group in process, as the server would after routing, for the
// benchmarks that time a handler's answer without the socket.
//
// Errors: a route the group lacks, a target that does not parse or an answer other than 200 ends
// the process (benchmarks only).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/api/route_group.h"
#include "tests/support/response_recorder.h"

namespace velmar::bench {

// The handler of the group's route with exactly this pattern ("GET /api/reminders").
inline httpserver::Handler RouteHandler(api::RouteGroup& group, const std::string& pattern) {
  for (const api::Route& route : group.Routes()) {
    if (route.Pattern == pattern) return route.Handle;
  }
  std::fprintf(stderr, "no route %s\n", pattern.c_str());
  std::exit(1);
}

// The body of the handler's 200 answer to a GET of target.
inline std::string Get(const httpserver::Handler& handler, const std::string& target) {
  auto request = httpserver::Request::New("GET", target);
  testsupport::ResponseRecorder answer;
  if (request) handler(*request, answer);
  if (!request || answer.Code() != 200) {
    std::fprintf(stderr, "GET %s: %s\n", target.c_str(), request ? answer.Body().c_str() : "bad target");
    std::exit(1);
  }
  return answer.Body();
}

}  // namespace velmar::bench
