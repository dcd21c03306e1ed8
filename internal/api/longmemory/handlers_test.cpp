// The memory page's endpoints through the assembled API over a real state.db, without a run
// engine and so without long-term memory: the model-name settings still save, every other route
// says that memory is not there. Over a memory whose operations fail, each route answers the
// status it fixes whatever the failure's kind, or 500 for a failure without one. The endpoints
// over a running memory are the end-to-end tests'.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/api/longmemory/routes.h"
#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/extensions/contributor.h"
#include "internal/extensions/memory_records.h"
#include "internal/extensions/registry.h"
#include "internal/longmemory/errors.h"
#include "tests/support/response_recorder.h"

namespace velmar::api::longmemory {
namespace {

using assembly::testing::Answer;

// The base fixture supplies Call, which sends a request through the assembled API, and store_, the
// settings store behind it.
class LongMemoryEndpointsTest : public assembly::testing::EndpointTest {};

// The file and search targets carry valid parameters, so the 503 can only come from the missing
// memory. The settings route has no row because it needs nothing but the settings store.
TEST_F(LongMemoryEndpointsTest, WithoutLongMemoryEveryRouteButTheSettingsIsUnavailable) {
  const struct {
    std::string method;
    std::string target;
    std::string error;
  } cases[] = {
      {"GET", "/api/company/long-memory", "长期记忆服务尚未初始化"},
      {"POST", "/api/company/long-memory/extract", "长期记忆服务尚未初始化"},
      {"GET", "/api/company/long-memory/file?path=MEMORY.md", "长期记忆服务尚未初始化"},
      {"GET", "/api/company/long-memory/search?q=x", "长期记忆服务尚未初始化"},
      {"GET", "/api/company/long-memory/agent-session", "长期记忆整理 Agent 尚未初始化"},
  };
  for (const auto& c : cases) {
    const Answer answer = Call(c.method, c.target);
    EXPECT_EQ(answer.status, 503) << c.target;
    // The whole object is compared, so an additional key beside "error" would fail too.
    EXPECT_EQ(answer.json, base::Json({{"error", c.error}})) << c.target;
  }
}

// The rows run in order against one store, and each expects the state the earlier rows left:
// "provider/model" from the first row is still expected in the last. Reordering or removing a row
// changes what the later ones must find.
TEST_F(LongMemoryEndpointsTest, TheSettingsChangeOnlyTheNamesGiven) {
  const struct {
    std::string body;
    int status;
    std::string extract;        // after the request
    std::string consolidation;  // after the request
  } cases[] = {
      {R"({"extractModelName":"  provider/model  "})", 200, "provider/model", ""},
      {R"({"consolidationModelName":"  c/m ","enabled":false,"other":1})", 200, "provider/model", "c/m"},
      {R"({"extractModelName":null})", 200, "provider/model", "c/m"},
      {"{}", 200, "provider/model", "c/m"},
      {R"({"consolidationModelName":""})", 200, "provider/model", ""},
      {"", 400, "provider/model", ""},
      {R"({"extractModelName":5})", 400, "provider/model", ""},
  };
  // The switch is turned on beforehand so that the row sending "enabled":false can show that this
  // route does not touch it.
  ASSERT_TRUE(store_->UpdateSettings({}, [](domain::Settings s) {
    s.Company.LongMemory.Enabled = true;
    return base::Result<domain::Settings>(std::move(s));
  }));
  for (const auto& c : cases) {
    const Answer answer = Call("PATCH", "/api/company/long-memory/settings", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body << ": " << answer.body;
    // Read back from the store after every request, the refused ones included, which shows that a
    // 400 saved nothing.
    const domain::LongMemorySettings saved = store_->GetSettings({}).value().Company.LongMemory;
    EXPECT_TRUE(saved.Enabled) << c.body;
    EXPECT_EQ(saved.ExtractModelName, c.extract) << c.body;
    EXPECT_EQ(saved.ConsolidationModelName, c.consolidation) << c.body;
    if (c.status == 200) {
      // The answer must equal the stored record in full, including the fields the request did not
      // name.
      EXPECT_EQ(answer.json, base::Json({{"settings", base::ToJson(saved)}})) << c.body;
    } else {
      EXPECT_TRUE(answer.json.contains("error")) << answer.body;
    }
  }
}

// Long-term memory whose every operation fails with one error.
class FailingMemory final : public extensions::MemoryInspectionContributor,
                            public extensions::MemoryExtractionContributor,
                            public extensions::MemoryAgentInspectionContributor {
 public:
  // One object implements all three contributor interfaces, so registering it once is enough for
  // each handler to get past its 503 check and reach an operation that fails with err_.
  explicit FailingMemory(base::Error err) : err_(std::move(err)) {}

  std::string ID() const override { return "longmemory"; }
  base::Result<extensions::MemoryInspectionOverview> InspectMemory(const base::Context&) override {
    return base::Fail(err_);
  }
  base::Result<std::vector<extensions::MemoryInspectionFile>> ListMemoryFiles(const base::Context&) override {
    return base::Fail(err_);
  }
  base::Result<std::string> ReadMemoryFile(const base::Context&, std::string_view) override {
    return base::Fail(err_);
  }
  base::Result<std::vector<extensions::MemoryInspectionMatch>> SearchMemoryFiles(const base::Context&,
                                                                                 std::string_view,
                                                                                 std::string_view,
                                                                                 int) override {
    return base::Fail(err_);
  }
  base::Result<extensions::MemoryExtractionStart> StartMemoryExtraction(const base::Context&) override {
    return base::Fail(err_);
  }
  base::Result<extensions::MemoryAgentSession> InspectMemoryAgentSession(const base::Context&) override {
    return base::Fail(err_);
  }

 private:
  base::Error err_;
};

// Three policies are checked: file and search failures become 400, a refused extraction becomes
// 409, and the overview and session follow the failure's own kind. The handlers are called
// directly through the route table, without a server.
TEST(LongMemoryFailures, EachRouteAnswersItsStatusWhateverTheFailuresKind) {
  using enum base::ErrorKind;
  // Created without a kind, so it yields 500 wherever a handler passes the error on unchanged, and
  // 400 on the file route, which sets the kind itself.
  const base::Error disk = base::Error::New("disk I/O error");
  // The rows with "%20" expect the missing-parameter text although the memory would fail with
  // "disk I/O error": the blank parameter has to be refused before the memory is called. The
  // kPayloadTooLarge and kUnavailable rows show that even an explicit kind gives way to the
  // route's fixed status.
  const struct {
    base::Error err;
    std::string method;
    std::string target;
    int status;
    std::string text;
  } cases[] = {
      {velmar::longmemory::ErrMemoryNotFound, "GET", "/api/company/long-memory/file?path=MEMORY.md", 400,
       "长期记忆记录不存在"},
      {disk, "GET", "/api/company/long-memory/file?path=MEMORY.md", 400, "disk I/O error"},
      {base::Error::New("file too large", kPayloadTooLarge), "GET", "/api/company/long-memory/search?q=x",
       400, "file too large"},
      {velmar::longmemory::ErrMemoryNotFound, "GET", "/api/company/long-memory/search?q=x", 400,
       "长期记忆记录不存在"},
      {disk, "GET", "/api/company/long-memory/file?path=%20", 400, "缺少长期记忆文件路径"},
      {disk, "GET", "/api/company/long-memory/search?q=%20", 400, "缺少长期记忆搜索关键词"},
      {base::Error::New("请先开启长期记忆服务"), "POST", "/api/company/long-memory/extract", 409,
       "请先开启长期记忆服务"},
      {base::Error::New("长期记忆服务尚未启动", kUnavailable), "POST", "/api/company/long-memory/extract",
       409, "长期记忆服务尚未启动"},
      {disk, "GET", "/api/company/long-memory", 500, "disk I/O error"},
      {disk, "GET", "/api/company/long-memory/agent-session", 500, "disk I/O error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + ": " + c.err.Text());
    // A new registry for each row, since each row needs a memory that holds a different error.
    auto registry = std::make_shared<extensions::Registry>();
    ASSERT_TRUE(registry->Register(std::make_shared<FailingMemory>(c.err)));
    // Settings stays null. The overview row does not need it, because InspectMemory fails before
    // the handler gets to the settings.
    LongMemoryRoutes routes({.Extensions = registry});
    // Rebuilds the route's key: "GET" and ".../file?path=MEMORY.md" give "GET .../file". For a
    // target without "?", find returns npos and substr keeps the whole target.
    const std::string pattern = c.method + " " + c.target.substr(0, c.target.find('?'));
    bool served = false;
    for (const Route& route : routes.Routes()) {
      if (route.Pattern != pattern) continue;
      auto request = httpserver::Request::New(c.method, c.target);
      ASSERT_TRUE(request) << request.error().Text();
      testsupport::ResponseRecorder w;
      route.Handle(*request, w);
      EXPECT_EQ(w.Code(), c.status);
      // A body that is not JSON turns into a null value and fails the comparison, with the raw
      // body printed, instead of stopping the test in value().
      EXPECT_EQ(base::ParseJson(w.Body()).value_or(base::Json()), base::Json({{"error", c.text}}))
          << w.Body();
      served = true;
    }
    // Without this check a misspelt or renamed pattern would match no route, and the row would
    // pass without having tested anything.
    EXPECT_TRUE(served);
  }
}

}  // namespace
}  // namespace velmar::api::longmemory
