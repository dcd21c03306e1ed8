// The live board's fan-out: what a subscriber gets, in which order, and what a full queue loses.
#include "internal/teamtask/dispatch/team_task_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::teamtask::dispatch {
namespace {

// The revision serves as the event's label: the tests tell events apart by it alone.
domain::TeamTask Task(int64_t revision) {
  return {.ID = "task-1", .TeamID = "T0002", .ConversationID = "conv-t", .Title = "T", .Revision = revision};
}

// Empties the queue without waiting: TryReceive gives nothing once no event is left, which ends
// the loop. Later drains therefore see only newer events.
std::vector<int64_t> Drain(TeamTaskEventBroker::Queue& queue) {
  std::vector<int64_t> revisions;
  while (std::optional<TeamTaskEvent> event = queue.TryReceive()) revisions.push_back(event->Task.Revision);
  return revisions;
}

TEST(TeamTaskEventBrokerTest, AnEventGoesToTheStreamsOpenWhenItIsPublished) {
  // The clock runs at UTC+8, so its wall time is 10:00:00.5. The expected createdAt of 02:00:00.5Z
  // shows that Publish converts to UTC.
  base::ManualClock clock(base::Time::FromUnix(1772330400, 500000000, 8 * 3600));
  TeamTaskEventBroker broker(clock);
  broker.Publish(Task(1));  // nobody listens: gone
  auto a = broker.Subscribe();
  broker.Publish(Task(2));
  auto b = broker.Subscribe();
  broker.Publish(Task(3));

  EXPECT_EQ(Drain(a.Events()), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(Drain(b.Events()), (std::vector<int64_t>{3}));

  // Stream a was drained above, so the next event it yields is revision 4.
  broker.Publish(Task(4));
  auto event = a.Events().TryReceive();
  ASSERT_TRUE(event);
  EXPECT_EQ(
      base::ToJsonText(*event),
      R"({"type":"team_task.changed","task":{"id":"task-1","teamId":"T0002","conversationId":"conv-t",)"
      R"("title":"T","acceptanceCriteria":"","status":"","priority":"","origin":"","dispatchStatus":"",)"
      R"("revision":4,"createdAt":"0001-01-01T00:00:00Z","updatedAt":"0001-01-01T00:00:00Z"},)"
      R"("conversationId":"conv-t","teamId":"T0002","createdAt":"2026-03-01T02:00:00.5Z"})");
}

TEST(TeamTaskEventBrokerTest, AStreamThatStopsReadingLosesWhatItsQueueCannotHold) {
  TeamTaskEventBroker broker;
  auto reading = broker.Subscribe();
  auto stalled = broker.Subscribe();
  std::vector<int64_t> read;
  for (int64_t revision = 1; revision <= 100; ++revision) {
    broker.Publish(Task(revision));
    // Drained after every publish, this queue never holds more than one event and loses none of
    // the 100.
    for (int64_t r : Drain(reading.Events())) read.push_back(r);
  }
  EXPECT_EQ(read.size(), 100u);

  std::vector<int64_t> kept = Drain(stalled.Events());
  ASSERT_EQ(kept.size(), TeamTaskEventBroker::kQueueCapacity);
  EXPECT_EQ(kept.front(), 1);
  // Revisions 1 to 64 fill the stalled queue and 65 to 100 are dropped: the newest are lost, and
  // what is already queued stays.
  EXPECT_EQ(kept.back(), 64);
  // With room again, it goes on with what comes next.
  broker.Publish(Task(101));
  EXPECT_EQ(Drain(stalled.Events()), (std::vector<int64_t>{101}));
}

TEST(TeamTaskEventBrokerTest, AnEndedSubscriptionLeavesTheBroker) {
  TeamTaskEventBroker broker;
  {
    auto first = broker.Subscribe();
    // The moved-from object no longer holds the queue. Both are destroyed at the end of the block,
    // but only moved unregisters it, taking the count from 1 to 0.
    auto moved = std::move(first);
    EXPECT_EQ(broker.SubscriberCount(), 1u);
  }
  EXPECT_EQ(broker.SubscriberCount(), 0u);
  broker.Publish(Task(1));  // offered to nobody
}

}  // namespace
}  // namespace velmar::teamtask::dispatch
