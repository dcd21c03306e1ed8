// The live board: every write of a board task is published once as a change event, which goes to
// every open stream of the board (the web interface keeps one open to refresh the board). The
// broker keeps no history: an event published while nobody listens is gone, and a stream opened
// after a change never sees it.
//
// Each subscriber has a queue of kQueueCapacity events of its own; an event that finds it full is
// dropped for that subscriber alone, so a stream that stops reading loses events and never holds
// up a task write. Events reach one subscriber in the order in which Publish took the lock.
//
// Ownership: the program builds one broker and keeps it while the local API serves; a Subscription
// belongs to the stream that made it, and must not outlive the broker.
// Thread-safety: Publish, Subscribe and the end of a subscription may run from any thread at once;
// they hold the broker's lock only to walk or change the set. A subscription's queue is read by
// its owner alone.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "internal/base/channel.h"
#include "internal/base/clock.h"
#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/team_task.h"

namespace velmar::teamtask::dispatch {

inline constexpr std::string_view kTeamTaskChangedType = "team_task.changed";

// One published change, in its JSON form.
struct TeamTaskEvent {
  std::string Type;  // kTeamTaskChangedType
  domain::TeamTask Task;
  domain::ID ConversationID;  // the task's
  std::string TeamID;         // the task's
  base::Time CreatedAt;       // when it was published, in UTC
};

constexpr auto JsonFields(std::type_identity<TeamTaskEvent>) {
  using base::JsonField;
  using E = TeamTaskEvent;
  return std::tuple{JsonField("type", &E::Type), JsonField("task", &E::Task),
                    JsonField("conversationId", &E::ConversationID), JsonField("teamId", &E::TeamID),
                    JsonField("createdAt", &E::CreatedAt)};
}

class TeamTaskEventBroker {
 public:
  static constexpr size_t kQueueCapacity = 64;
  using Queue = base::Channel<TeamTaskEvent>;

  // A registered queue; it leaves the broker's set when it is destroyed.
  class Subscription {
   public:
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&&) = delete;
    Subscription(const Subscription&) = delete;
    ~Subscription();

    Queue& Events() { return *queue_; }

   private:
    friend class TeamTaskEventBroker;
    Subscription(TeamTaskEventBroker* broker, std::shared_ptr<Queue> queue)
        : broker_(broker), queue_(std::move(queue)) {}
    TeamTaskEventBroker* broker_;
    std::shared_ptr<Queue> queue_;
  };

  // createdAt is read from clock, which must outlive the broker.
  explicit TeamTaskEventBroker(const base::Clock& clock = base::SystemClock()) : clock_(&clock) {}

  // Builds the task's event and offers it to every subscriber without waiting.
  void Publish(const domain::TeamTask& task);
  Subscription Subscribe();
  size_t SubscriberCount() const;

 private:
  void unsubscribe(const std::shared_ptr<Queue>& queue);

  const base::Clock* clock_;
  mutable std::mutex mu_;  // guards subscribers_
  std::set<std::shared_ptr<Queue>> subscribers_;
};

}  // namespace velmar::teamtask::dispatch
