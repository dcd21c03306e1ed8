/*
 * Keeps a lookup set and an age queue in step, evicting the oldest ID first.
 */
#include "internal/api/sent_event_ids.h"

namespace velmar::api {

void SentEventIDs::Add(const std::string& id) {
  if (!ids_.insert(id).second) return;
  order_.push_back(id);
  if (order_.size() > kCapacity) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace velmar::api
