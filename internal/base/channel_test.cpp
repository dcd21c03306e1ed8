#include "internal/base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace velmar::base {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, TrySendOnFullOrClosedReturnsFalse) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.TrySend(2));
  EXPECT_FALSE(ch.TrySend(3));
  EXPECT_EQ(ch.Size(), 2u);
  EXPECT_EQ(ch.TryReceive(), 1);
  EXPECT_TRUE(ch.TrySend(4));
  ch.Close();
  ch.Close();  // idempotent
  EXPECT_TRUE(ch.Closed());
  EXPECT_FALSE(ch.TrySend(5));
  // Values sent before the close are still delivered, in order, then the end.
  EXPECT_EQ(ch.Receive(), 2);
  EXPECT_EQ(ch.Receive(), 4);
  EXPECT_EQ(ch.Receive(), std::nullopt);
  EXPECT_EQ(ch.TryReceive(), std::nullopt);
}

TEST(ChannelTest, CapacityZeroHoldsOne) {
  Channel<std::string> ch(0);
  EXPECT_TRUE(ch.TrySend("a"));
  EXPECT_FALSE(ch.TrySend("b"));
}

TEST(ChannelTest, MoveOnlyValues) {
  Channel<std::unique_ptr<int>> ch(1);
  ASSERT_TRUE(ch.Send(Context::Background(), std::make_unique<int>(3)));
  auto v = ch.Receive();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(**v, 3);
}

TEST(ChannelTest, SendBlocksUntilRoom) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.TrySend(1));
  std::atomic<bool> sent{false};
  std::jthread sender([&] {
    EXPECT_TRUE(ch.Send(Context::Background(), 2));
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent) << "Send returned while the channel was full";
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_EQ(ch.Receive(), 2);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(ChannelTest, SendFailsWhenContextEndsOrChannelCloses) {
  {
    Channel<int> ch(1);
    ASSERT_TRUE(ch.TrySend(1));
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::jthread canceller([cancel = cancel] {
      std::this_thread::sleep_for(5ms);
      cancel();
    });
    EXPECT_FALSE(ch.Send(ctx, 2));
    EXPECT_EQ(ch.Size(), 1u);
  }
  {
    Channel<int> ch(1);
    ASSERT_TRUE(ch.TrySend(1));
    auto [ctx, cancel] = WithTimeout(Context::Background(), 1ms);
    EXPECT_FALSE(ch.Send(ctx, 2));
  }
  {
    Channel<int> ch(1);
    ASSERT_TRUE(ch.TrySend(1));
    std::jthread closer([&] {
      std::this_thread::sleep_for(5ms);
      ch.Close();
    });
    EXPECT_FALSE(ch.Send(Context::Background(), 2));
  }
  {
    Channel<int> ch(1);
    auto [ctx, cancel] = WithCancel(Context::Background());
    cancel();
    ASSERT_TRUE(ch.TrySend(1));
    EXPECT_FALSE(ch.Send(ctx, 2)) << "an ended context with a full channel fails at once";
  }
}

TEST(ChannelTest, ReceiveWakesOnCloseAndOnCancel) {
  {
    Channel<int> ch(1);
    std::jthread closer([&] {
      std::this_thread::sleep_for(5ms);
      ch.Close();
    });
    EXPECT_EQ(ch.Receive(), std::nullopt);
  }
  {
    Channel<int> ch(1);
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::jthread canceller([cancel = cancel] {
      std::this_thread::sleep_for(5ms);
      cancel();
    });
    EXPECT_EQ(ch.Receive(ctx), std::nullopt);
    EXPECT_FALSE(ch.Closed());
    // The channel still works afterwards.
    EXPECT_TRUE(ch.TrySend(9));
    EXPECT_EQ(ch.Receive(), 9);
  }
  {
    Channel<int> ch(1);
    std::jthread sender([&] {
      std::this_thread::sleep_for(5ms);
      ch.TrySend(7);
    });
    EXPECT_EQ(ch.Receive(), 7);
  }
}

TEST(ChannelTest, ManyProducersAndConsumersLoseNothing) {
  constexpr int kProducers = 6, kConsumers = 5, kPerProducer = 5000;
  Channel<int> ch(8);
  std::atomic<long long> sum{0};
  std::atomic<int> count{0};
  {
    std::vector<std::jthread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
      consumers.emplace_back([&] {
        while (auto v = ch.Receive()) {
          sum += *v;
          ++count;
        }
      });
    }
    {
      std::vector<std::jthread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
          for (int i = 0; i < kPerProducer; ++i)
            ASSERT_TRUE(ch.Send(Context::Background(), p * kPerProducer + i));
        });
      }
    }
    ch.Close();
  }
  const long long n = kProducers * kPerProducer;
  EXPECT_EQ(count.load(), n);
  EXPECT_EQ(sum.load(), n * (n - 1) / 2);
}

}  // namespace
}  // namespace velmar::base
