// The memory page's endpoints through the assembled API over a real state.db, without a run
// engine and so without long-term memory: the model-name settings still save, every other route
// says that memory is not there. The endpoints over a running memory are the end-to-end tests'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"

namespace velmar::api::longmemory {
namespace {

using assembly::testing::Answer;

class LongMemoryEndpointsTest : public assembly::testing::EndpointTest {};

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
    EXPECT_EQ(answer.json, base::Json({{"error", c.error}})) << c.target;
  }
}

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
  ASSERT_TRUE(store_->UpdateSettings({}, [](domain::Settings s) {
    s.Company.LongMemory.Enabled = true;
    return base::Result<domain::Settings>(std::move(s));
  }));
  for (const auto& c : cases) {
    const Answer answer = Call("PATCH", "/api/company/long-memory/settings", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body << ": " << answer.body;
    const domain::LongMemorySettings saved = store_->GetSettings({}).value().Company.LongMemory;
    EXPECT_TRUE(saved.Enabled) << c.body;
    EXPECT_EQ(saved.ExtractModelName, c.extract) << c.body;
    EXPECT_EQ(saved.ConsolidationModelName, c.consolidation) << c.body;
    if (c.status == 200) {
      EXPECT_EQ(answer.json, base::Json({{"settings", base::ToJson(saved)}})) << c.body;
    } else {
      EXPECT_TRUE(answer.json.contains("error")) << answer.body;
    }
  }
}

}  // namespace
}  // namespace velmar::api::longmemory
