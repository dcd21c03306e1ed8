// The narrow views of the event flow that producers and consumers hold.
//
// Publisher and LivePublisher hand an event to live watchers (the in-process MemoryBus meets both).
// ReplayStore is the event log from which every watcher catches up: the state store implements it,
// and the agent runtime's event log is always the store, never the bus. A producer that keeps an
// event appends it to the ReplayStore first and publishes it afterwards, so a watcher that reads the
// log after subscribing misses nothing.
//
// Thread-safety: implementations must accept calls from any thread at any time.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/event.h"

namespace velmar::events {

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Delivers the event to the current watchers. Fails only with the context's error when the
  // context has already ended; an event a watcher could not take is not an error.
  virtual base::Status Publish(const base::Context& ctx, const domain::Event& event) = 0;

 protected:
  Publisher() = default;
  Publisher(const Publisher&) = default;
  Publisher& operator=(const Publisher&) = default;
};

// The bus for events that are never kept (trigger-message announcements, live previews). A consumer
// that publishes such events is handed a LivePublisher explicitly, beside its Publisher (start-up
// passes the one bus under both names), never finds one by casting its Publisher; a consumer given
// none (null) announces nothing live.
class LivePublisher {
 public:
  virtual ~LivePublisher() = default;
  virtual base::Status PublishLive(const base::Context& ctx, const domain::Event& event) = 0;

 protected:
  LivePublisher() = default;
  LivePublisher(const LivePublisher&) = default;
  LivePublisher& operator=(const LivePublisher&) = default;
};

class ReplayStore {
 public:
  virtual ~ReplayStore() = default;
  // Keeps the event.
  virtual base::Status AppendEvent(const base::Context& ctx, const domain::Event& event) = 0;
  // Keeps the events in their order. By default one AppendEvent each, the first failure returned
  // (the events before it stay kept); a store that keeps them in one transaction keeps all or none.
  virtual base::Status AppendEvents(const base::Context& ctx, const std::vector<domain::Event>& events) {
    for (const domain::Event& event : events) VELMAR_TRY(AppendEvent(ctx, event));
    return base::Ok();
  }
  // The kept events of one run, oldest first.
  virtual base::Result<std::vector<domain::Event>> ListRunEvents(const base::Context& ctx,
                                                                 std::string_view run_id) = 0;

 protected:
  ReplayStore() = default;
  ReplayStore(const ReplayStore&) = default;
  ReplayStore& operator=(const ReplayStore&) = default;
};

}  // namespace velmar::events
