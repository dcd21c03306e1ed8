// SocialEventBroker: hands the social events of this node (the cloud's events passed on, an
// attachment that became local) to every open local event stream (GET /api/social/events).
//
// Each subscriber has a queue of kSubscriberQueueEvents payloads (the bytes of one JSON object);
// Publish copies the payload into every queue that has room and drops it for a full one, so a
// browser that stops reading loses events and never holds up a publisher. There is no replay: a
// subscriber sees what is published while it is subscribed.
//
// Thread-safety: every method may be called from any thread; a subscription's queue is read by
// its own stream.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "internal/base/channel.h"

namespace velmar::social {

inline constexpr size_t kSubscriberQueueEvents = 32;

class SocialEventBroker {
 public:
  using Queue = base::Channel<std::string>;

  // Unsubscribes when destroyed.
  class Subscription {
   public:
    Subscription(SocialEventBroker& broker, std::shared_ptr<Queue> queue);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Queue& Events() { return *queue_; }

   private:
    SocialEventBroker& broker_;
    std::shared_ptr<Queue> queue_;
  };

  std::unique_ptr<Subscription> Subscribe();
  void Publish(const std::string& payload);

 private:
  std::mutex mu_;  // guards subscribers_
  std::set<std::shared_ptr<Queue>> subscribers_;
};

}  // namespace velmar::social
