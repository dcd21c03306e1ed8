/*
 * Fans task changes out through a set of shared queues guarded by one mutex: Subscribe adds a
 * queue, Publish offers a copy of the event to each, and the Subscription's destructor removes its
 * own.
 */
#include "internal/teamtask/dispatch/team_task_events.h"

namespace velmar::teamtask::dispatch {

TeamTaskEventBroker::Subscription::~Subscription() {
  // Moving a subscription leaves queue_ null, so just the final holder unregisters it.
  if (queue_) broker_->unsubscribe(queue_);
}

void TeamTaskEventBroker::Publish(const domain::TeamTask& task) {
  const TeamTaskEvent event{.Type = std::string(kTeamTaskChangedType),
                            .Task = task,
                            .ConversationID = task.ConversationID,
                            .TeamID = task.TeamID,
                            .CreatedAt = clock_->Now().UTC()};
  std::lock_guard lock(mu_);
  // TrySend's result is ignored: a full queue misses this event.
  for (const std::shared_ptr<Queue>& queue : subscribers_) queue->TrySend(event);
}

TeamTaskEventBroker::Subscription TeamTaskEventBroker::Subscribe() {
  auto queue = std::make_shared<Queue>(kQueueCapacity);
  {
    std::lock_guard lock(mu_);
    subscribers_.insert(queue);
  }
  return Subscription(this, std::move(queue));
}

size_t TeamTaskEventBroker::SubscriberCount() const {
  std::lock_guard lock(mu_);
  return subscribers_.size();
}

void TeamTaskEventBroker::unsubscribe(const std::shared_ptr<Queue>& queue) {
  std::lock_guard lock(mu_);
  subscribers_.erase(queue);
}

}  // namespace velmar::teamtask::dispatch
