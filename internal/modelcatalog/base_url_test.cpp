/*
 * Table tests that pin, row by row, how a base URL is rewritten and which kind of server its host
 * stands for.
 */
#include "internal/modelcatalog/base_url.h"

#include <gtest/gtest.h>

namespace velmar::modelcatalog {
namespace {

TEST(NormalizeBaseURL, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"https://api.deepseek.com/v1/chat/completions", "https://api.deepseek.com/v1"},
      {"https://api.deepseek.com/chat/completions", "https://api.deepseek.com/v1"},
      {"https://api.deepseek.com/CHAT/Completions/", "https://api.deepseek.com/v1"},
      {"https://api.openai.com/v1/responses", "https://api.openai.com/v1"},
      {"https://api.anthropic.com/v1/messages", "https://api.anthropic.com"},
      {"https://gw.example/anthropic/messages", "https://gw.example/anthropic"},
      {"  https://api.example.com/  ", "https://api.example.com/v1"},
      {"http://127.0.0.1:11434", "http://127.0.0.1:11434/v1"},
      {"https://api.anthropic.com", "https://api.anthropic.com"},
      {"https://open.bigmodel.cn", "https://open.bigmodel.cn"},
      {"https://open.bigmodel.cn/api/paas/v4", "https://open.bigmodel.cn/api/paas/v4"},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1",
       "https://dashscope.aliyuncs.com/compatible-mode/v1"},
      {"https://x.example/base//", "https://x.example/base"},
      {"https://x.example?key=1", "https://x.example?key=1"},  // a query is left alone
      {"", ""},
      {" / ", ""},
      {"not a url", "not a url"},
  };
  // Streaming the input names the failing row, since all rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(NormalizeBaseURL(c.in), c.want) << c.in;
}

TEST(DetectProviderType, OnlyTheHostDecides) {
  struct Case {
    const char* in;
    std::string_view want;
  };
  const Case cases[] = {
      {"https://api.anthropic.com/v1", kKindAnthropic},    {"http://localhost:11434/v1", kKindOllama},
      {"http://127.0.0.1:8080/anything", kKindOllama},     {"http://0.0.0.0:1", kKindOllama},
      {"http://127.0.0.2:8080/v1", kKindOpenAICompat},     {"https://api.openai.com/v1", kKindOpenAICompat},
      {"https://gw.example/anthropic", kKindOpenAICompat}, {"127.0.0.1:3128", kKindOpenAICompat},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectProviderType(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace velmar::modelcatalog
