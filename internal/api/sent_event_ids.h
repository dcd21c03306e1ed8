// SentEventIDs: the IDs of the stored events that one conversation stream has written, so that the
// live copy of a stored event (the run engine stores an event, then publishes the same event) is
// not written a second time.
//
// Only the latest kCapacity IDs are kept: the stream's cursor never goes back, so an older stored
// event is never read again, and a live copy arrives within the bus's queue of
// kConversationSubscriberBuffer events of its stored copy. The set therefore stays small on a
// connection that stays open for days.
//
// Thread-safety: one stream's task only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "internal/events/memory_bus.h"

namespace velmar::api {

class SentEventIDs {
 public:
  // Twice the conversation queue.
  static constexpr size_t kCapacity = 2 * events::kConversationSubscriberBuffer;

  bool Contains(std::string_view id) const { return ids_.contains(id); }
  // Remembers id, forgetting the oldest one past kCapacity; an ID already kept changes nothing.
  void Add(const std::string& id);
  size_t Size() const { return ids_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> ids_;
  std::deque<std::string> order_;  // oldest first
};

}  // namespace velmar::api
