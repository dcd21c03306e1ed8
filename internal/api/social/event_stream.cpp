// GET /api/social/events of SocialRoutes: the local stream of social events.
#include "internal/api/social/event_broker.h"
#include "internal/api/social/routes.h"

namespace velmar::social {

namespace {

constexpr auto kHeartbeat = std::chrono::seconds(20);

}  // namespace

void SocialRoutes::serveSocialEvents(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Subscribed before the response starts, so an event published once the client has seen the
  // header is already queued for it.
  const auto subscription = events_->Subscribe();
  w.Headers().Set("Content-Type", "text/event-stream");
  w.Headers().Set("Cache-Control", "no-cache");
  w.Headers().Set("Connection", "keep-alive");
  w.WriteHeader(200);
  const base::Context& ctx = r.Context();
  base::Time next_beat = clock_->Now().Add(kHeartbeat);
  if (!w.Write(": connected\n\n")) return;
  w.Flush();
  while (!ctx.Done()) {
    // The wait ends with an event, at the next beat or with the request. The beat time moves only
    // after a heartbeat, so events every 5 s do not postpone the one due at 20 s.
    auto [until_beat, release] = base::WithDeadline(ctx, next_beat, *clock_);
    std::optional<std::string> payload = subscription->Events().Receive(until_beat);
    release();
    // Tested before the payload, because an empty result can also mean that the request ended.
    if (ctx.Done()) return;
    if (payload) {
      if (!w.Write("event: update\ndata: " + *payload + "\n\n")) return;
    } else {
      if (!w.Write(": heartbeat\n\n")) return;
      next_beat = clock_->Now().Add(kHeartbeat);
    }
    w.Flush();
  }
}

}  // namespace velmar::social
