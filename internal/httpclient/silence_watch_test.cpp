#include "internal/httpclient/silence_watch.h"

#include <gtest/gtest.h>

#include "internal/base/channel.h"
#include "tests/support/loopback_server.h"

namespace velmar::httpclient {
namespace {

using namespace std::chrono_literals;

TEST(SilenceWatchTest, ClosesTheBodyOnceTheLimitPassesWithoutAByte) {
  base::Channel<int> go_on(1);
  auto server =
      testsupport::LoopbackServer::Start([&](httpserver::Request& r, httpserver::ResponseWriter& w) {
        (void)w.Write("a");
        w.Flush();
        (void)go_on.Receive(r.Context());
        (void)w.Write("b");
        w.Flush();
        r.Context().Wait();
      });
  ASSERT_TRUE(server) << server.error().Text();
  const Client client({.env = [](std::string_view) { return std::optional<std::string>(); }});
  auto resp = client.Do(base::Context::Background(), {.url = (*server)->URL("/stream")});
  ASSERT_TRUE(resp) << resp.error().Text();

  base::ManualClock clock(base::Time::Now());
  SilenceWatch watch(resp->body, clock, 40s);
  char buf[8];
  auto got = watch.Read(buf, sizeof buf);
  ASSERT_TRUE(got && std::string(buf, *got) == "a");
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(30s);
  ASSERT_TRUE(go_on.TrySend(1));
  got = watch.Read(buf, sizeof buf);
  ASSERT_TRUE(got && std::string(buf, *got) == "b");

  // 60 s after the watch began, but only 30 s after the last byte: the body stays open.
  clock.Advance(30s);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_FALSE(watch.Silent());
  clock.Advance(10s);
  got = watch.Read(buf, sizeof buf);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kErrBodyClosed)) << got.error().Text();
  EXPECT_TRUE(watch.Silent());
}

}  // namespace
}  // namespace velmar::httpclient
