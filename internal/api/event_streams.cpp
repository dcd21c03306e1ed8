#include "internal/api/event_streams.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "internal/api/json_response.h"
#include "internal/api/query_int.h"
#include "internal/api/sse.h"
#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::api {
namespace {

void setStreamHeaders(httpserver::ResponseWriter& w) {
  httpserver::Header& h = w.Headers();
  h.Set("Content-Type", "text/event-stream");
  h.Set("Cache-Control", "no-cache");
  h.Set("Connection", "keep-alive");
}

}  // namespace

int64_t conversationEventCursor(const httpserver::Request& r, int64_t cursor) {
  const std::optional<int64_t> last = parseDecimalInt64(base::TrimSpace(r.Headers().Get("Last-Event-ID")));
  return last && *last > cursor ? *last : cursor;
}

std::string messageAddedID(const domain::Event& event) {
  if (event.Type != domain::kEventMessageAdded) return "";
  const base::AnyJson& payload = event.Payload.Get();
  if (!payload.is_object()) return "";
  const auto message = payload.find("message");
  if (message == payload.end() || !message->is_object()) return "";
  const auto id = message->find("id");
  return id != message->end() && id->is_string() ? id->get<std::string>() : "";
}

void ConversationStreamState::WriteStored(httpserver::ResponseWriter& w, std::span<const domain::Event> stored) {
  for (const domain::Event& event : stored) {
    if (!sent_.Contains(event.ID)) {
      sent_.Add(event.ID);
      writeSSE(w, event);
    }
    cursor_ = std::max(cursor_, event.Sequence);
  }
}

void ConversationStreamState::WriteCaughtUp(httpserver::ResponseWriter& w, const std::vector<domain::Event>& stored,
                                            const domain::Event& live) {
  std::set<std::string> batch;
  for (const domain::Event& event : stored) {
    if (std::string message_id = messageAddedID(event); !message_id.empty()) batch.insert(std::move(message_id));
  }
  // The read made for a live event may already hold what its run stored after publishing it (an
  // answer's completion read together with one of its deltas): those go after the live event, so
  // that the client sees them in the order they happened.
  const bool live_was_stored = std::ranges::any_of(stored, [&](const domain::Event& e) { return e.ID == live.ID; });
  const auto later = live_was_stored ? stored.end() : std::ranges::find_if(stored, [&](const domain::Event& e) {
    return !(e.CreatedAt < live.CreatedAt);
  });
  WriteStored(w, std::span(stored.begin(), later));
  WriteLive(w, live, batch);
  WriteStored(w, std::span(later, stored.end()));
}

void ConversationStreamState::WriteLive(httpserver::ResponseWriter& w, const domain::Event& live,
                                        const std::set<std::string>& batch) {
  if (sent_.Contains(live.ID)) return;
  if (const std::string message_id = messageAddedID(live); !message_id.empty() && batch.contains(message_id)) return;
  // A live event carries no sequence and is never read back from the store, so its ID need not be
  // kept: only stored events can come twice.
  writeSSE(w, live);
}

void streamConversationEvents(httpserver::ResponseWriter& w, httpserver::Request& r, store::RunStore& store,
                              events::MemoryBus& bus, std::string_view conversation_id, int64_t cursor) {
  const base::Context& ctx = r.Context();
  ConversationStreamState state(conversationEventCursor(r, cursor));
  setStreamHeaders(w);
  // Before the first read, so that nothing published from now on is missed.
  events::Subscription subscription = bus.SubscribeConversation(conversation_id);
  // Taken before each read: while it stays the same, a catch-up read would give nothing, and most
  // live events (deltas, speech chunks) store nothing.
  std::optional<uint64_t> read_version = store.ConversationStreamVersion();
  auto replay = store.ListConversationEventsAfter(ctx, conversation_id, state.Cursor());
  if (!replay) {
    writeError(w, replay.error());
    return;
  }
  state.WriteStored(w, *replay);
  w.Flush();
  while (events::EventPtr live = subscription.Receive(ctx)) {
    const std::optional<uint64_t> version = store.ConversationStreamVersion();
    if (!version || version != read_version) {
      auto caught_up = store.ListConversationEventsAfter(ctx, conversation_id, state.Cursor());
      if (!caught_up) return;
      state.WriteCaughtUp(w, *caught_up, *live);
      read_version = version;
    } else if (ctx.Done()) {
      return;  // as the read would have failed
    } else {
      state.WriteLive(w, *live, {});
    }
    w.Flush();
  }
}

void streamRunEvents(httpserver::ResponseWriter& w, httpserver::Request& r, store::RunStore& store,
                     events::MemoryBus& bus, std::string_view run_id, int64_t skip) {
  const base::Context& ctx = r.Context();
  setStreamHeaders(w);
  // Before the read, so that an event published while the store is read is not lost; the live
  // copies of what the read gave are skipped below.
  events::Subscription subscription = bus.Subscribe(run_id);
  auto stored = store.ListRunEvents(ctx, run_id);
  if (!stored) {
    writeError(w, stored.error());
    return;
  }
  std::unordered_set<std::string> replayed;
  const auto first = static_cast<size_t>(std::clamp<int64_t>(skip, 0, static_cast<int64_t>(stored->size())));
  for (size_t i = 0; i < stored->size(); ++i) {
    replayed.insert((*stored)[i].ID);
    if (i >= first) writeSSE(w, (*stored)[i]);
  }
  w.Flush();
  while (events::EventPtr live = subscription.Receive(ctx)) {
    if (replayed.contains(live->ID)) continue;
    writeSSE(w, *live);
    w.Flush();
  }
}

}  // namespace velmar::api
