/*
 * Exercises the broker on one thread through its public calls, covering a full queue and the
 * limits of a subscription's lifetime.
 */
#include "internal/api/social/event_broker.h"

#include <gtest/gtest.h>

namespace velmar::social {
namespace {

TEST(SocialEventBrokerTest, ASubscriberThatNeverReadsKeepsThirtyTwoEvents) {
  SocialEventBroker broker;
  auto idle = broker.Subscribe();
  auto reader = broker.Subscribe();
  for (int i = 0; i < 40; ++i) {
    broker.Publish("{\"n\":" + std::to_string(i) + "}");
    ASSERT_EQ(reader->Events().TryReceive(), "{\"n\":" + std::to_string(i) + "}");
  }
  // Of 40 events the idle queue kept the first 32, n = 0 to 31; the later 8 were dropped, not
  // swapped for older ones.
  EXPECT_EQ(idle->Events().Size(), kSubscriberQueueEvents);
  EXPECT_EQ(idle->Events().TryReceive(), "{\"n\":0}");
  EXPECT_EQ(kSubscriberQueueEvents, 32u);
}

TEST(SocialEventBrokerTest, OnlyLiveSubscribersGetEvents) {
  SocialEventBroker broker;
  broker.Publish("before");
  auto first = broker.Subscribe();
  {
    // Destroyed at the end of this block, before the next Publish.
    auto gone = broker.Subscribe();
  }
  broker.Publish("after");
  EXPECT_EQ(first->Events().TryReceive(), "after");
  EXPECT_EQ(first->Events().TryReceive(), std::nullopt);
}

}  // namespace
}  // namespace velmar::social
