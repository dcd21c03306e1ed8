// The conversation and run event streams: how a client watches agents work. Both replay what the
// store holds, then pass on what the bus publishes, as server-sent events (sse.h), until the
// request's context ends (the client left, or the server closes its connections). Neither sends
// keep-alives, neither ends when a run finishes, and neither checks that its conversation or run
// exists: an ID that names nothing gives an empty replay and a stream that stays silent.
//
// The conversation stream writes every stored event once, in sequence order, with its "id:" line:
// it subscribes before its first store read, and after every live event it reads the store again
// from its cursor (which also brings back stored events the bus dropped for a slow client) and
// writes what it has not written yet: what was created before the live event goes out before it,
// what was created later after it. A live event whose ID was written from
// the store, or a "message.added" whose message the same read brought as a stored item, is
// skipped. Live-only events (deltas, speech chunks) go out as they come, without "id:". A read is
// left out when the store's stream version (RunStore::ConversationStreamVersion) shows that
// nothing was added since the last one: it would give nothing.
//
// The run stream writes the run's stored events after the first `skip`, then its live events, with
// no "id:" lines. It subscribes before its store read, so nothing published in between is lost, and
// skips live events whose ID the read already gave.
//
// Each stream runs on its request's task, which it keeps; its subscription ends on every way out.
// Write errors are ignored: a stream whose client is gone ends when the context says so.
// Errors: a first store read that fails answers 500 {"error": the store's text}; a later read of
// the conversation stream that fails ends the stream without another byte.
// Thread-safety: each call belongs to one request's task; the store and the bus are shared.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/sent_event_ids.h"
#include "internal/domain/event.h"
#include "internal/events/memory_bus.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/store/run_store.h"

namespace velmar::api {

// The cursor a conversation stream starts from: the trimmed "Last-Event-ID" header when it is a
// signed 64-bit decimal number above cursor (a reconnecting browser sends the last "id:" it saw),
// else cursor.
int64_t conversationEventCursor(const httpserver::Request& r, int64_t cursor);

void streamConversationEvents(httpserver::ResponseWriter& w, httpserver::Request& r, store::RunStore& store,
                              events::MemoryBus& bus, std::string_view conversation_id, int64_t cursor);

// A negative skip counts as 0, one past the stored events as their number.
void streamRunEvents(httpserver::ResponseWriter& w, httpserver::Request& r, store::RunStore& store,
                     events::MemoryBus& bus, std::string_view run_id, int64_t skip);

// What one conversation stream remembers between its reads: its cursor and the stored events it
// has written.
class ConversationStreamState {
 public:
  explicit ConversationStreamState(int64_t cursor) : cursor_(cursor) {}

  // Writes, in order, the events of a store read that were not written yet, raising the cursor to
  // each event's sequence.
  void WriteStored(httpserver::ResponseWriter& w, std::span<const domain::Event> stored);
  // Writes a live event unless its ID was written from the store or it announces a message of
  // batch (the messages that the read made for it brought as stored items).
  void WriteLive(httpserver::ResponseWriter& w, const domain::Event& live, const std::set<std::string>& batch);
  // The read made for a live event, and that event: the stored events created before it, the live
  // event (unless the read holds it, or the stored item of the message it announces), then the
  // rest of the read.
  void WriteCaughtUp(httpserver::ResponseWriter& w, const std::vector<domain::Event>& stored,
                     const domain::Event& live);

  int64_t Cursor() const { return cursor_; }
  size_t SentIDCount() const { return sent_.Size(); }

 private:
  int64_t cursor_;
  SentEventIDs sent_;
};

// The ID of the message a "message.added" event announces: "id" of the object under "message" of
// its payload, when that is a text; "" for any other event or form.
std::string messageAddedID(const domain::Event& event);

}  // namespace velmar::api
