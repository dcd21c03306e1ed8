#include "internal/events/memory_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "tests/support/capturing_sink.h"

namespace velmar::events {
namespace {

domain::Event MakeEvent(std::string run, std::string conversation, int n = 0) {
  return domain::Event{.ID = "evt-" + std::to_string(n),
                       .Type = "tool.completed",
                       .RunID = std::move(run),
                       .ConversationID = std::move(conversation),
                       .Payload = base::AnyJson{{"n", n}},
                       .CreatedAt = base::Time::FromUnix(1740816930, 5, 8 * 3600)};
}

std::vector<domain::Event> Drain(Subscription& sub) {
  std::vector<domain::Event> out;
  while (EventPtr e = sub.TryReceive()) out.push_back(*e);
  return out;
}

class MemoryBusTest : public ::testing::Test {
 protected:
  std::shared_ptr<testsupport::CapturingSink> sink_ = std::make_shared<testsupport::CapturingSink>();
  MemoryBus bus_{logging::NewLogger("debug", "json", sink_)};
  base::Context ctx_;
};

TEST_F(MemoryBusTest, PublishingWithoutSubscribersSucceeds) {
  EXPECT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "conv-1")));
  EXPECT_TRUE(sink_->Records().empty());
}

TEST_F(MemoryBusTest, SubscribersReceiveTheVeryEventPublished) {
  Subscription sub = bus_.Subscribe("run-1");
  const domain::Event event = MakeEvent("run-1", "conv-1", 7);
  ASSERT_TRUE(bus_.Publish(ctx_, event));
  EventPtr got = sub.Receive(ctx_);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, event);
}

// One delivery makes one copy of the event, payload included, whatever the number of subscribers.
TEST_F(MemoryBusTest, SubscribersShareOneCopyOfEachEvent) {
  Subscription first = bus_.Subscribe("run-1");
  Subscription second = bus_.Subscribe("run-1");
  Subscription conversation = bus_.SubscribeConversation("conv-1");
  ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "conv-1", 7)));
  EventPtr a = first.TryReceive();
  EventPtr b = second.TryReceive();
  EventPtr c = conversation.TryReceive();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a.get(), c.get());
  EXPECT_EQ(a->Payload.Get()["n"], 7);
}

// The three publishing operations are one delivery under three names.
TEST_F(MemoryBusTest, PublishPublishLiveAndAppendEventDeliverAlike) {
  struct Case {
    std::string name;
    std::function<base::Status(MemoryBus&, const domain::Event&)> publish;
  } cases[] = {
      {"Publish", [this](MemoryBus& b, const domain::Event& e) { return b.Publish(ctx_, e); }},
      {"PublishLive", [this](MemoryBus& b, const domain::Event& e) { return b.PublishLive(ctx_, e); }},
      {"AppendEvent", [this](MemoryBus& b, const domain::Event& e) { return b.AppendEvent(ctx_, e); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBus bus(logging::NewLogger("debug", "json", sink_));
    Subscription run = bus.Subscribe("run-1");
    Subscription conversation = bus.SubscribeConversation("conv-1");
    Subscription other = bus.Subscribe("run-2");
    ASSERT_TRUE(c.publish(bus, MakeEvent("run-1", "conv-1", 1)));
    EXPECT_EQ(Drain(run).size(), 1u);
    EXPECT_EQ(Drain(conversation).size(), 1u);
    EXPECT_TRUE(Drain(other).empty());
  }
}

TEST_F(MemoryBusTest, TargetsAreTheRunsAndThenTheConversationsSubscribers) {
  struct Case {
    std::string name;
    domain::Event event;
    size_t run_subscriber;
    size_t conversation_subscriber;
  } cases[] = {
      {"run and conversation", MakeEvent("run-1", "conv-1"), 1, 1},
      {"no conversation ID reaches only the run", MakeEvent("run-1", ""), 1, 0},
      {"a run without subscribers still reaches the conversation", MakeEvent("run-9", "conv-1"), 0, 1},
      {"neither", MakeEvent("run-9", "conv-9"), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Subscription run = bus_.Subscribe("run-1");
    Subscription conversation = bus_.SubscribeConversation("conv-1");
    ASSERT_TRUE(bus_.Publish(ctx_, c.event));
    EXPECT_EQ(Drain(run).size(), c.run_subscriber);
    EXPECT_EQ(Drain(conversation).size(), c.conversation_subscriber);
  }
}

// An empty conversation ID is "none", not a conversation: subscribers of "" never get such events.
TEST_F(MemoryBusTest, EmptyConversationIDIsNoConversation) {
  Subscription blank = bus_.SubscribeConversation("");
  ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "")));
  EXPECT_TRUE(Drain(blank).empty());
}

TEST_F(MemoryBusTest, EverySubscriberOfARunGetsEveryEventInItsOwnQueue) {
  Subscription a = bus_.Subscribe("run-1");
  Subscription b = bus_.Subscribe("run-1");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "conv-1", i)));
  for (Subscription* sub : {&a, &b}) {
    const auto got = Drain(*sub);
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i].ID, "evt-" + std::to_string(i));
  }
}

// A subscriber that does not read keeps the first events up to its buffer, loses the later ones
// with one warning for the burst, and receives again once it has made room.
TEST_F(MemoryBusTest, FullQueueLosesLaterEventsWithOneWarningPerBurst) {
  struct Case {
    std::string name;
    std::function<Subscription(MemoryBus&)> subscribe;
    size_t capacity;
  } cases[] = {
      {"run", [](MemoryBus& b) { return b.Subscribe("run-1"); }, kRunSubscriberBuffer},
      {"conversation", [](MemoryBus& b) { return b.SubscribeConversation("conv-1"); },
       kConversationSubscriberBuffer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<testsupport::CapturingSink>();
    MemoryBus bus(logging::NewLogger("debug", "json", sink));
    Subscription stalled = c.subscribe(bus);
    Subscription reader = c.subscribe(bus);

    constexpr int kExtra = 3;
    for (int i = 0; i < static_cast<int>(c.capacity) + kExtra; ++i) {
      ASSERT_TRUE(bus.Publish(ctx_, MakeEvent("run-1", "conv-1", i)));
      // The other subscriber reads as it goes and loses nothing.
      ASSERT_TRUE(reader.TryReceive());
    }
    EXPECT_EQ(stalled.Buffered(), c.capacity);

    const auto records = sink->Records();
    ASSERT_EQ(records.size(), 1u) << "one warning for the whole burst";
    for (const auto& r : records) {
      EXPECT_EQ(r["level"], "WARN");
      EXPECT_EQ(r["msg"], "事件订阅者缓冲已满，事件被丢弃");
      EXPECT_EQ(r["event_type"], "tool.completed");
      EXPECT_EQ(r["run_id"], "run-1");
      EXPECT_EQ(r["conversation_id"], "conv-1");
    }

    // The first events were kept, in order; room made by reading takes the next event.
    ASSERT_EQ(stalled.TryReceive()->ID, "evt-0");
    ASSERT_TRUE(bus.Publish(ctx_, MakeEvent("run-1", "conv-1", 999)));
    EXPECT_EQ(sink->Records().size(), 1u);
    const auto rest = Drain(stalled);
    ASSERT_EQ(rest.size(), c.capacity);
    EXPECT_EQ(rest.front().ID, "evt-1");
    EXPECT_EQ(rest[c.capacity - 2].ID, "evt-" + std::to_string(c.capacity - 1));
    EXPECT_EQ(rest.back().ID, "evt-999");
  }
}

// A reader that falls behind at token rate, taking one event for every two published, loses every
// other event under one warning; once a delivery finds its queue less than half full, the next loss
// is a new burst with a warning of its own.
TEST_F(MemoryBusTest, ABurstEndsOnceTheReaderHasCaughtUp) {
  Subscription slow = bus_.Subscribe("run-1");
  int n = 0;
  auto publish = [&] { ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "conv-1", n++))); };
  while (slow.Buffered() < kRunSubscriberBuffer) publish();
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(slow.TryReceive());
    publish();  // takes the place just made
    publish();  // lost
  }
  EXPECT_EQ(sink_->Records().size(), 1u);

  while (slow.Buffered() >= kRunSubscriberBuffer / 2) ASSERT_TRUE(slow.TryReceive());
  publish();  // caught up: the burst is over
  while (slow.Buffered() < kRunSubscriberBuffer) publish();
  EXPECT_EQ(sink_->Records().size(), 1u);
  publish();
  publish();
  const auto records = sink_->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["msg"], "事件订阅者缓冲已满，事件被丢弃");
}

TEST_F(MemoryBusTest, CancelStopsDeliveryAndIsHarmlessTwice) {
  Subscription cancelled = bus_.Subscribe("run-1");
  Subscription kept = bus_.Subscribe("run-1");
  Subscription conversation = bus_.SubscribeConversation("conv-1");
  ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "conv-1", 1)));

  cancelled.Cancel();
  cancelled.Cancel();
  conversation.Cancel();
  conversation.Cancel();
  ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "conv-1", 2)));

  // What arrived before the cancel stays readable; nothing after it arrives.
  const auto got = Drain(cancelled);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ID, "evt-1");
  EXPECT_EQ(Drain(conversation).size(), 1u);
  EXPECT_EQ(Drain(kept).size(), 2u);

  // A new subscription of the same run after the set was emptied works as the first did.
  kept.Cancel();
  Subscription again = bus_.Subscribe("run-1");
  ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "", 3)));
  EXPECT_EQ(Drain(again).size(), 1u);
  EXPECT_TRUE(Drain(kept).empty());
}

TEST_F(MemoryBusTest, DestroyingASubscriptionCancelsIt) {
  Subscription watcher = bus_.Subscribe("run-1");
  { Subscription gone = bus_.Subscribe("run-1"); }
  Subscription moved_to;
  {
    Subscription moved_from = bus_.Subscribe("run-1");
    moved_to = std::move(moved_from);
  }
  // Only the live subscriptions are offered events: with 256 events nothing is lost, and no warning
  // tells of a forgotten queue filling up.
  for (int i = 0; i < static_cast<int>(kRunSubscriberBuffer) + 1; ++i) {
    ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "", i)));
    ASSERT_TRUE(watcher.TryReceive());
    ASSERT_TRUE(moved_to.TryReceive());
  }
  EXPECT_TRUE(sink_->Records().empty());
}

TEST_F(MemoryBusTest, CancelAfterTheBusIsGoneDoesNothing) {
  Subscription sub;
  {
    MemoryBus bus(logging::NewLogger("debug", "json", sink_));
    sub = bus.Subscribe("run-1");
  }
  sub.Cancel();
  sub.Cancel();
  EXPECT_FALSE(sub.TryReceive());
}

TEST_F(MemoryBusTest, CancelledContextFailsAndDeliversNothing) {
  Subscription run = bus_.Subscribe("run-1");
  Subscription conversation = bus_.SubscribeConversation("conv-1");
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  const domain::Event event = MakeEvent("run-1", "conv-1");
  for (const base::Status& st :
       {bus_.Publish(ctx, event), bus_.PublishLive(ctx, event), bus_.AppendEvent(ctx, event)}) {
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), base::kCanceled));
  }
  EXPECT_EQ(run.Buffered(), 0u);
  EXPECT_EQ(conversation.Buffered(), 0u);

  auto listed = bus_.ListRunEvents(ctx, "run-1");
  ASSERT_FALSE(listed);
  EXPECT_TRUE(base::Is(listed.error(), base::kCanceled));
}

TEST_F(MemoryBusTest, KeepsNoHistory) {
  ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "conv-1")));
  auto listed = bus_.ListRunEvents(ctx_, "run-1");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(bus_.Events().empty());
}

TEST_F(MemoryBusTest, ReceiveWaitsForAnEventOrTheContext) {
  Subscription sub = bus_.Subscribe("run-1");
  std::jthread publisher([this] { ASSERT_TRUE(bus_.Publish(ctx_, MakeEvent("run-1", "", 42))); });
  EventPtr got = sub.Receive(ctx_);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ID, "evt-42");

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::jthread canceller([cancel = cancel] { cancel(); });
  EXPECT_FALSE(sub.Receive(ctx));
}

// A stalled subscriber never holds up publishers; a reading subscriber sees each publisher's events
// in the order it published them, while subscriptions come and go.
TEST_F(MemoryBusTest, ConcurrentPublishersNeverWaitAndKeepTheirOrder) {
  constexpr int kPublishers = 4;
  constexpr int kEvents = 2000;
  Subscription stalled = bus_.SubscribeConversation("conv-1");
  Subscription reader = bus_.SubscribeConversation("conv-1");

  std::atomic<bool> done{false};
  std::vector<domain::Event> received;
  std::jthread reading([&] {
    while (received.size() < static_cast<size_t>(kPublishers * kEvents)) {
      if (EventPtr e = reader.TryReceive()) {
        received.push_back(*e);
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::jthread churn([&] {
    while (!done.load()) {
      Subscription s = bus_.Subscribe("run-0");
      Subscription c = bus_.SubscribeConversation("conv-1");
      s.Cancel();
    }
  });
  {
    std::vector<std::jthread> publishers;
    for (int p = 0; p < kPublishers; ++p) {
      publishers.emplace_back([&, p] {
        for (int i = 0; i < kEvents; ++i) {
          domain::Event e = MakeEvent("run-" + std::to_string(p), "conv-1", i);
          // The reader may fall behind too; wait for room so that this test can check ordering.
          while (reader.Buffered() >= kConversationSubscriberBuffer - kPublishers) std::this_thread::yield();
          ASSERT_TRUE(bus_.Publish(ctx_, e));
        }
      });
    }
  }
  done = true;
  reading.join();

  EXPECT_EQ(stalled.Buffered(), kConversationSubscriberBuffer);
  std::vector<int> next(kPublishers, 0);
  for (const auto& e : received) {
    const int p = std::stoi(e.RunID.substr(4));
    EXPECT_EQ(e.Payload.Get()["n"], next[p]) << e.RunID;
    next[p] = e.Payload.Get()["n"].get<int>() + 1;
  }
  for (int p = 0; p < kPublishers; ++p) EXPECT_EQ(next[p], kEvents);
}

}  // namespace
}  // namespace velmar::events
