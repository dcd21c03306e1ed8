// The ChatGPT account's client factory over the real state store: a proxy in the settings is used
// by the next client made, with no overall time-out; unreadable settings give the default client.
#include "cmd/velmar/http_client_factory.h"

#include <gtest/gtest.h>

#include "internal/httpclient/client.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"
#include "tests/support/tinyproxy.h"

namespace velmar::app {
namespace {

// Each test opens its own store in its own directory, so a proxy saved by one test cannot reach
// another.
class HTTPClientFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
  }

  // Replaces only the proxy section, since the callback gets the current settings and hands them
  // back. A failed save ends this helper, not the calling test, which goes on with its failure
  // recorded.
  void SetProxy(domain::ProxySettings proxy) {
    auto saved = store_->UpdateSettings(base::Context::Background(), [&](domain::Settings s) -> base::Result<domain::Settings> {
      s.Proxy = proxy;
      return s;
    });
    ASSERT_TRUE(saved) << saved.error().Text();
  }

  // Declared before store_, so it is destroyed after it and outlasts the fixture's hold on the
  // store.
  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_;
};

TEST_F(HTTPClientFactoryTest, TheSettingsProxyCarriesTheNextRequest) {
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  auto stub = testsupport::StubServer::Start();
  ASSERT_TRUE(stub) << stub.error().Text();
  (*stub)->SetDefault("GET /backend-api/ping", testsupport::StubAnswer::Body(200, "{}"));
  // Made once, before any proxy is saved, and used for both clients: the second can go through the
  // proxy only if the factory reads the settings again at each call.
  const openaicodex::HTTPClientFactory factory = httpClientFactory(store_);

  auto direct = factory(base::Context::Background());
  ASSERT_TRUE(direct);
  ASSERT_TRUE(direct->Do(base::Context::Background(), {.url = (*stub)->URL("/backend-api/ping")}));

  SetProxy({.HTTP = (*proxy)->URL()});
  auto proxied = factory(base::Context::Background());
  ASSERT_TRUE(proxied);
  EXPECT_EQ(proxied->Options().timeout.count(), 0) << "no overall time-out: answers may stream for long";
  auto answered = proxied->Do(base::Context::Background(), {.url = (*stub)->URL("/backend-api/ping")});
  ASSERT_TRUE(answered) << answered.error().Text();
  EXPECT_EQ(answered->status_code, 200);

  // A client sends a proxy the whole URL in its request line, not just the path, so the full stub
  // address after "GET " shows the request was proxied.
  EXPECT_NE((*proxy)->Log().find("GET " + (*stub)->URL("/backend-api/ping")), std::string::npos) << (*proxy)->Log();
  auto seen = (*stub)->Requests("GET /backend-api/ping");
  // Requests are in order of arrival: seen[0] is the direct one, seen[1] the proxied one, to which
  // tinyproxy added Via.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].HasHeader("Via"));
  EXPECT_NE(seen[1].Header("Via").find("tinyproxy"), std::string::npos);
}

TEST_F(HTTPClientFactoryTest, UnreadableSettingsGiveTheDefaultClient) {
  // With a proxy saved, a client built from these settings would not pass for the default one.
  SetProxy({.HTTP = "http://127.0.0.1:9"});
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  // Ending the context before the call is what makes reading the settings fail; the store itself
  // stays usable.
  cancel();
  EXPECT_EQ(httpClientFactory(store_)(ended), httpclient::DefaultClient());
}

}  // namespace
}  // namespace velmar::app
