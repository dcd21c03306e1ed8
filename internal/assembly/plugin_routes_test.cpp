// The plugin endpoints in the assembled local API, with a plugin service that trusts the test's
// own publisher: an uploaded package's tools join the engine's registry before the answer and
// leave it at the uninstallation, and an upload landing while an MCP save still waits for its
// server leaves the registry with both the saved servers' tools and the plugin's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "internal/assembly/local_api.h"
#include "internal/base/json.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/plugins/service.h"
#include "internal/runtime/runtime.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/api_call.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/plugin_package.h"
#include "tests/support/proc_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::assembly {
namespace {

namespace fs = std::filesystem;
using gateway::testing::Eventually;

// The Node binary and the peers directory come from macros set at compile time. The package built
// in SetUp declares this command, and its echo tool is the one the tests look for.
const std::string kServerCommand =
    std::string(VELMAR_NODE) + " " + VELMAR_MCP_PEERS_DIR +
    "/node_modules/@modelcontextprotocol/server-everything/dist/index.js stdio";

// Requests go through a real HTTP listener, while Offered looks straight into the engine. Members
// are destroyed in reverse order of declaration, so the listener goes before the API it serves,
// and the temporary directory goes last, after the store whose files it holds.
class PluginRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("keys"));
    // One publisher serves both sides: it builds the package here, and its public key goes into
    // the service's Trusted map below.
    auto publisher = testsupport::TestPublisher::Create(dir_.File("keys"));
    ASSERT_TRUE(publisher) << publisher.error().Text();
    auto bytes = testsupport::BuildPluginPackage(testsupport::AcmePlugin(kServerCommand), *publisher, dir_.File("keys"));
    ASSERT_TRUE(bytes) << bytes.error().Text();
    package_ = std::move(*bytes);
    store_ = testsupport::OpenTestStore(dir_.File("state/state.db"), dir_.File("config.yaml"));
    ASSERT_NE(store_, nullptr);
    plugins_ = std::make_shared<plugins::Service>(plugins::ServiceOptions{
        .StatePath = dir_.File("state"), .Store = store_, .Trusted = {{"acme-test-1", publisher->PublicKey()}}});
    // Starts with an empty registry, so the names the tests find later, built-in ones such as
    // send_message included, did not come from this setup.
    engine_ = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{
        .Tools = std::make_shared<const toolapi::StaticRegistry>(toolapi::NewStaticRegistry({})),
        .Stores = runtime::RuntimeStores::Of(store_),
        .Events = bus_,
        .LiveEvents = bus_});
    server_ = LocalAPI::New({.Store = store_,
                             .Bus = bus_,
                             .Engine = engine_,
                             .Plugins = plugins_,
                             .UploadSpillDir = dir_.File("state")});
    auto routes = server_->Routes();
    ASSERT_TRUE(routes);
    auto http = testsupport::LoopbackServer::Start(*routes);
    ASSERT_TRUE(http);
    http_ = std::move(*http);
  }

  void TearDown() override {
    // http_ is still null when an assertion stopped SetUp early.
    if (http_) http_->Close();
  }

  // Returns the status with the parsed body. A failed fetch gives status 0 and an empty value, so
  // the caller's own status check fails too; a body that is not JSON also becomes an empty value.
  std::pair<int, base::Json> Call(std::string_view method, std::string_view target, const std::string& content_type,
                                  const std::string& body) {
    auto resp = testsupport::Fetch(http_->Addr(), method, target, {{"Content-Type", content_type}}, body);
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void.
    EXPECT_TRUE(resp) << resp.error().Text();
    if (!resp) return {0, {}};
    return {resp->status, base::ParseJson(resp->body).value_or(base::Json())};
  }
  std::pair<int, base::Json> Import() {
    // The form is written by hand with the boundary "b": the headers of one part, a blank line,
    // the raw package, the closing boundary. std::string keeps its length, so zero bytes in the
    // ZIP survive the concatenation.
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"acme.zip\"\r\n"
                             "Content-Type: application/zip\r\n\r\n" +
                             package_ + "\r\n--b--\r\n";
    return Call("POST", "/api/plugins/import", "multipart/form-data; boundary=b", body);
  }
  // Fetches the engine's current registry on each call, so a check after a request sees what that
  // request left and not an earlier snapshot.
  bool Offered(std::string_view name) const { return engine_->Tools()->Get(name) != nullptr; }

  testsupport::TempDir dir_;
  std::string package_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<plugins::Service> plugins_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  std::shared_ptr<runtime::Runtime> engine_;
  std::unique_ptr<LocalAPI> server_;
  std::unique_ptr<testsupport::LoopbackServer> http_;
};

// The tools are looked up straight after each answer, without polling. The built-in ones are
// checked alongside, since recomposing for a plugin must not lose them.
TEST_F(PluginRoutesTest, AnImportedPluginsToolsAreOfferedUntilItIsRemoved) {
  auto [status, imported] = Import();
  ASSERT_EQ(status, 200) << imported;
  EXPECT_EQ(imported["installation"]["id"], "acme-tools");
  EXPECT_EQ(imported["installation"]["source"], "zip");
  EXPECT_TRUE(Offered("acme-tools__srv__echo")) << "the registry is recomposed before the answer";
  EXPECT_TRUE(Offered("send_message"));
  EXPECT_TRUE(Offered("read"));

  // The second upload is refused instead of replacing the plugin, and the removal below still
  // finds it installed.
  auto [again_status, again] = Import();
  EXPECT_EQ(again_status, 400);
  EXPECT_EQ(again["error"], "插件已经安装，请先卸载当前版本");

  // This path ends in a slash, unlike the install paths of the other tests, and must reach the
  // same removal.
  auto [removed_status, removed] = Call("DELETE", "/api/plugins/acme-tools/install/", "application/json", "");
  ASSERT_EQ(removed_status, 200) << removed;
  EXPECT_EQ(removed, base::Json::parse(R"({"removed":true})"));
  EXPECT_FALSE(Offered("acme-tools__srv__echo"));
  EXPECT_TRUE(Offered("send_message"));
}

TEST_F(PluginRoutesTest, WithoutAPluginServiceReadsAreEmptyAndChangesUnavailable) {
  // The listener is closed before server_ is assigned, so nothing is being served from the old API
  // when the assignment destroys it. Store, bus and engine are kept.
  http_->Close();
  server_ = LocalAPI::New({.Store = store_, .Bus = bus_, .Engine = engine_});
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  auto http = testsupport::LoopbackServer::Start(*routes);
  ASSERT_TRUE(http);
  http_ = std::move(*http);
  // Reads keep their usual shape with empty lists, so a client needs no special case; changes get
  // one common 503. Even the PUT, which names no install operation, gets it.
  const struct {
    const char* method;
    const char* target;
    int status;
    const char* answer;
  } cases[] = {
      {"GET", "/api/plugins", 200, R"({"settings":{"installations":[]},"official":[]})"},
      {"GET", "/api/plugins/mentions", 200, R"({"plugins":[]})"},
      {"POST", "/api/plugins/import", 503, R"({"error":"插件服务尚未启用"})"},
      {"POST", "/api/plugins/acme-tools/install", 503, R"({"error":"插件服务尚未启用"})"},
      {"DELETE", "/api/plugins/acme-tools/install", 503, R"({"error":"插件服务尚未启用"})"},
      {"PUT", "/api/plugins/x", 503, R"({"error":"插件服务尚未启用"})"},
  };
  for (const auto& c : cases) {
    // The import goes out here as JSON without a form. With a plugin service such a request is a
    // 400, so the 503 shows that the missing service is noticed first.
    auto [status, answer] = Call(c.method, c.target, "application/json", "");
    EXPECT_EQ(status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(answer, base::Json::parse(c.answer)) << c.method << " " << c.target;
  }
}

TEST_F(PluginRoutesTest, RefusedRequestsAnswerTheirStatus) {
  const std::string form = "multipart/form-data; boundary=b";
  // Builds a form with one file, so that the import rows below each vary one thing: a good package
  // under the wrong field name, or the right field with content that is no ZIP.
  const auto part = [](std::string_view name, std::string_view content) {
    return "--b\r\nContent-Disposition: form-data; name=\"" + std::string(name) +
           "\"; filename=\"p.zip\"\r\nContent-Type: application/zip\r\n\r\n" + std::string(content) +
           "\r\n--b--\r\n";
  };
  // The 404 rows name no operation: no "install" segment, a method it does not have, or an ID that
  // decodes to a single space. The 400 rows reach an operation that then refuses its input, such
  // as "Acme" for its capital letter, or "absent", which is neither official nor installed.
  const testsupport::RefusedRequest refused[] = {
      {"POST", "/api/plugins/import", "application/json", "{}", 400, "无法读取插件包"},
      {"POST", "/api/plugins/import", form, part("other", package_), 400, "请选择插件 ZIP 文件"},
      {"POST", "/api/plugins/import", form, part("file", "not a zip"), 400, "插件包不是有效 ZIP"},
      {"POST", "/api/plugins/acme-tools", "application/json", "", 404, "插件操作不存在"},
      {"PUT", "/api/plugins/acme-tools/install", "application/json", "", 404, "插件操作不存在"},
      {"POST", "/api/plugins/%20/install", "application/json", "", 404, "插件操作不存在"},
      {"POST", "/api/plugins/Acme/install", "application/json", "", 400,
       "插件 ID 只能包含小写字母、数字、横线和下划线"},
      {"POST", "/api/plugins/absent/install", "application/json", "", 400, "官方插件不存在"},
      {"DELETE", "/api/plugins/absent/install", "application/json", "", 400, "插件尚未安装"},
  };
  testsupport::ExpectRefusals(http_->Addr(), refused);
}

// An official package that fails its verification is the program's fault, not the request's.
TEST_F(PluginRoutesTest, ABrokenOfficialPackageFailsTheList) {
  http_->Close();
  // The official package is cut to half its length. A ZIP keeps its central directory at the end,
  // so the first half cannot be opened as an archive. The server still starts, and the failure
  // shows only when the list is asked for.
  server_ = LocalAPI::New({.Store = store_,
                           .Bus = bus_,
                           .Engine = engine_,
                           .Plugins = std::make_shared<plugins::Service>(plugins::ServiceOptions{
                               .StatePath = dir_.File("state"),
                               .Store = store_,
                               .Official = {{"broken.zip", package_.substr(0, package_.size() / 2)}}})});
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  auto http = testsupport::LoopbackServer::Start(*routes);
  ASSERT_TRUE(http);
  http_ = std::move(*http);
  auto [status, answer] = Call("GET", "/api/plugins", "application/json", "");
  EXPECT_EQ(status, 500);
  EXPECT_EQ(answer, base::Json({{"error", "官方插件包校验失败"}}));
}

// The save's recomposition waits for its server while the import recomposes too: whichever lands
// last, the registry holds the saved server's tools and the plugin's.
TEST_F(PluginRoutesTest, AnImportDuringASlowMcpSaveKeepsBothLayers) {
  const std::string gate = dir_.File("go");
  // Becomes an argument of the waiting shell, by which the test finds that process. It contains
  // the gate's path in this test's own directory, which sets it apart from other processes.
  const std::string mark = "waits-for-" + gate;
  const std::string script = std::string(VELMAR_MCP_TESTDATA) + "/scripted_server.sh";
  // After "sh -c script" the remaining words become $0, $1 and $2: the mark, the gate and the
  // scripted server. The shell loops until the gate exists, then exec turns it into the server on
  // the same stdin and stdout.
  const std::string save = base::EncodeJson(base::Json{
      {"servers",
       {{{"name", "slow"},
         {"command", "/bin/sh"},
         {"args", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; exec \"$2\"", mark, gate, script}},
         {"env", {{{"name", "LOG"}, {"value", dir_.File("mcp.log")}}}},
         {"enabled", true}}}}});
  std::pair<int, base::Json> saved;
  // The PUT does not answer while its server is held back, so it needs its own thread. saved is
  // written there and read only after the join.
  std::thread saving([&] { saved = Call("PUT", "/api/settings/mcp", "application/json", save); });
  // Once the marked process exists, the save has got as far as starting its server, which cannot
  // speak before the gate opens.
  ASSERT_TRUE(Eventually([&] { return !testsupport::ProcessesWithArgument(mark).empty(); }));

  std::pair<int, base::Json> imported;
  std::thread importing([&] { imported = Import(); });
  // Waits until the installation is in the stored settings, so the import has made its change
  // while the save is still held. Its answer may be outstanding, so only the store is asked.
  ASSERT_TRUE(Eventually([&] {
    auto settings = store_->GetSettings(base::Context::Background());
    return settings && settings->Plugins.Installations.size() == 1;
  }));
  // An empty file is enough, since the shell tests only for existence.
  std::ofstream(gate).close();
  saving.join();
  importing.join();
  EXPECT_EQ(saved.first, 200) << saved.second;
  EXPECT_EQ(imported.first, 200) << imported.second;
  // Looked up only after both joins, because either request may be the last to set the registry.
  EXPECT_TRUE(Offered("slow__t"));
  EXPECT_TRUE(Offered("acme-tools__srv__echo"));
  EXPECT_TRUE(Offered("send_message"));
}

}  // namespace
}  // namespace velmar::assembly
