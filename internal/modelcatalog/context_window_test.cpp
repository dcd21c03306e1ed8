/*
 * Tests the name and index helpers directly, and the catalog against a local HTTP server. The
 * fixture's handler can be told to fail or to hold its answer until a value arrives on a channel,
 * which lets a test act while a download is in progress. The catalog runs on a manual clock, so
 * its retry pause and download time-out pass when a test advances it. Request counts show whether
 * a lookup went to the network.
 */
#include "internal/modelcatalog/context_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "internal/base/channel.h"
#include "internal/httpserver/request.h"
#include "tests/support/openai_server.h"

namespace velmar::modelcatalog {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIServer;

TEST(ModelLookupCandidates, Table) {
  using V = std::vector<std::string>;
  struct Case {
    const char* in;
    V want;
  };
  // In "p/ m /" the whole name trims to "p/ m", the text after the first "/" to "m", and the text
  // after the last "/" is empty and skipped.
  const Case cases[] = {
      {"  ", {}},
      {"GPT-5.1", {"gpt-5.1"}},
      {"deepseek/DeepSeek-Chat", {"deepseek/deepseek-chat", "deepseek-chat"}},
      {"a/b/c", {"a/b/c", "b/c", "c"}},
      {"/lead/", {"lead"}},
      {"p/ m /", {"p/ m", "m"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelLookupCandidates(c.in), c.want) << c.in;
}

// Two providers share the model key "deepseek-chat" with different windows, so the qualified names
// must stay apart while the bare name keeps one of them.
TEST(BuildContextWindowIndex, FourNamesFirstWindowWins) {
  auto doc = base::AnyJson::parse(R"({
    "deepseek": {"models": {"deepseek-chat": {"id": "DeepSeek-Chat", "limit": {"context": 128000}},
                             "tiny": {"id": "tiny", "limit": {"context": 0}},
                             "odd": {"id": "odd", "limit": "none"}}},
    "alias": {"models": {"deepseek-chat": {"id": "deepseek-chat", "limit": {"context": 64000}}}},
    "broken": 7
  })");
  const ContextWindowIndex index = BuildContextWindowIndex(doc);
  EXPECT_EQ(index.at("deepseek/deepseek-chat"), 128000);
  EXPECT_EQ(index.at("alias/deepseek-chat"), 64000);
  EXPECT_TRUE(index.contains("deepseek-chat"));  // one of the two windows; the first stored stays
  EXPECT_FALSE(index.contains("tiny"));
  EXPECT_FALSE(index.contains("odd"));
  ContextWindowIndex kept{{"m", 5}};
  // " M " is normalised to "m", which already holds 5, so 9 is ignored.
  AddModelContext(kept, " M ", 9);
  EXPECT_EQ(kept.at("m"), 5);
}

constexpr const char* kCatalog =
    R"({"openai":{"models":{"gpt-5.1":{"id":"gpt-5.1","limit":{"context":400000}}}}})";

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = OpenAIServer::Start();
    ASSERT_TRUE(s) << s.error().Text();
    server_ = std::move(*s);
    server_->Route("GET /api.json", [this](httpserver::Request& r, httpserver::ResponseWriter& w) {
      // Waiting on the request's context as well lets the handler return if the request ends
      // before a value is sent.
      if (hold_) (void)release_.Receive(r.Context());
      if (fail_) {
        w.WriteHeader(503);
        return;
      }
      (void)w.Write(kCatalog);
    });
  }
  CatalogOptions Options() {
    CatalogOptions o;
    o.url = server_->URL("/api.json");
    o.clock = &clock_;
    return o;
  }

  // Atomic because the tests set the flags while the server's handler reads them.
  std::atomic<bool> fail_{false};
  std::atomic<bool> hold_{false};
  base::Channel<int> release_{16};
  base::ManualClock clock_{base::Time::FromUnix(1'700'000'000, 0)};
  std::unique_ptr<OpenAIServer> server_;  // last: closed before what its handler uses goes away
};

TEST_F(CatalogTest, BlankNameNeverTouchesTheCatalog) {
  ContextWindowCatalog catalog(Options());
  auto got = catalog.LookupContextWindow(base::Context::Background(), nullptr, "   ");
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  // A blank name gives no candidates, so the lookup returns before asking for the index.
  EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(CatalogTest, FetchedOnceThenKept) {
  ContextWindowCatalog catalog(Options());
  auto a = catalog.LookupContextWindow(base::Context::Background(), nullptr, "openai/GPT-5.1");
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(*a, 400000);
  // A name missing from the index is an empty answer and not an error, and it causes no second
  // download: the count stays at 1.
  auto b = catalog.LookupContextWindow(base::Context::Background(), nullptr, "someone/else");
  ASSERT_TRUE(b);
  EXPECT_FALSE(*b);
  EXPECT_EQ(server_->RequestCount(), 1u);
}

TEST_F(CatalogTest, FailureIsNotRetriedForAWhile) {
  fail_ = true;
  ContextWindowCatalog catalog(Options());
  auto first = catalog.LookupContextWindow(base::Context::Background(), nullptr, "gpt-5.1");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Text(), "fetch model catalog failed: 503 Service Unavailable");
  // The server would now answer properly, so the same error text and an unchanged request count
  // prove that the remembered failure was returned.
  fail_ = false;
  auto soon = catalog.LookupContextWindow(base::Context::Background(), nullptr, "gpt-5.1");
  ASSERT_FALSE(soon);
  EXPECT_EQ(soon.error().Text(), first.error().Text());
  EXPECT_EQ(server_->RequestCount(), 1u);

  // Six minutes exceeds the default retry_after of five, so the next lookup downloads again and
  // the count reaches 2.
  clock_.Advance(std::chrono::minutes(6));
  auto later = catalog.LookupContextWindow(base::Context::Background(), nullptr, "gpt-5.1");
  ASSERT_TRUE(later) << later.error().Text();
  EXPECT_EQ(*later, 400000);
  EXPECT_EQ(server_->RequestCount(), 2u);
}

TEST_F(CatalogTest, ConcurrentLookupsShareOneFetchAndKeepTheirOwnDeadlines) {
  hold_ = true;
  ContextWindowCatalog catalog(Options());
  std::vector<std::future<base::Result<std::optional<int64_t>>>> waiters;
  for (int i = 0; i < 8; ++i) {
    waiters.push_back(std::async(std::launch::async, [&] {
      return catalog.LookupContextWindow(base::Context::Background(), nullptr, "gpt-5.1");
    }));
  }
  // Once the request has arrived the flight exists, so the impatient lookup below joins it instead
  // of starting its own.
  ASSERT_TRUE(server_->WaitForRequests(1));
  // A waiter with a short deadline gives up on its own while the fetch goes on.
  auto [short_ctx, cancel] = base::WithTimeout(base::Context::Background(), 100ms);
  auto impatient = catalog.LookupContextWindow(short_ctx, nullptr, "gpt-5.1");
  ASSERT_FALSE(impatient);
  EXPECT_TRUE(impatient.error().Is(base::kDeadlineExceeded));
  // One value releases one held request. A second download would stay blocked in the handler, as
  // hold_ is still set.
  ASSERT_TRUE(release_.TrySend(1));
  for (auto& w : waiters) {
    ASSERT_EQ(w.wait_for(10s), std::future_status::ready);
    auto got = w.get();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, 400000);
  }
  EXPECT_EQ(server_->RequestCount(), 1u);
}

TEST_F(CatalogTest, ADownloadEndsAtItsTimeOutOnTheClock) {
  hold_ = true;
  ContextWindowCatalog catalog(Options());
  auto lookup = std::async(std::launch::async, [&] {
    return catalog.LookupContextWindow(base::Context::Background(), nullptr, "gpt-5.1");
  });
  // The deadline is set on the clock before the request is sent, so after this wait the clock can
  // be advanced without moving the deadline along with it.
  ASSERT_TRUE(server_->WaitForRequests(1));
  EXPECT_NE(lookup.wait_for(0s), std::future_status::ready);
  // Exactly the default fetch_timeout. The wait of 10s below is real time, a bound on how long the
  // cancelled download may take to report.
  clock_.Advance(30s);
  ASSERT_EQ(lookup.wait_for(10s), std::future_status::ready);
  auto got = lookup.get();
  ASSERT_FALSE(got);
  // The lookup's own context has no deadline, so this error can only be the download's, handed on
  // through the shared flight.
  EXPECT_TRUE(got.error().Is(base::kDeadlineExceeded)) << got.error().Text();
}

TEST_F(CatalogTest, DestroyingTheCatalogStopsADownload) {
  hold_ = true;
  auto catalog = std::make_unique<ContextWindowCatalog>(Options());
  // The short deadline ends this lookup but not the download, which leaves a running task for the
  // destructor to cancel.
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 50ms);
  EXPECT_FALSE(catalog->LookupContextWindow(ctx, nullptr, "gpt-5.1"));
  catalog.reset();  // returns although the server still holds the answer
  server_->Close();
}

}  // namespace
}  // namespace velmar::modelcatalog
