#include "internal/openaicodex/manager.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>

namespace velmar::openaicodex {
namespace {

httpclient::EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(EndpointsFromEnv, TheRealServicesUnlessTheEnvironmentNamesOthers) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string auth, backend;
  };
  const std::vector<Case> cases = {
      {{}, "https://auth.openai.com", "https://chatgpt.com/backend-api"},
      {{{"VELMAR_OPENAI_AUTH_URL", "  "}, {"VELMAR_CODEX_BACKEND_URL", ""}},
       "https://auth.openai.com",
       "https://chatgpt.com/backend-api"},
      {{{"VELMAR_OPENAI_AUTH_URL", " http://127.0.0.1:8080/ "},
        {"VELMAR_CODEX_BACKEND_URL", "http://127.0.0.1:8080/backend-api//"}},
       "http://127.0.0.1:8080",
       "http://127.0.0.1:8080/backend-api"},
  };
  for (const auto& c : cases) {
    const Endpoints e = EndpointsFromEnv(Env(c.env));
    EXPECT_EQ(e.AuthURL, c.auth);
    EXPECT_EQ(e.BackendURL, c.backend);
  }
}

TEST(NewManager, StartUpDefaults) {
  ::unsetenv("VELMAR_OPENAI_AUTH_URL");
  ::unsetenv("VELMAR_CODEX_BACKEND_URL");
  auto m = NewManager(nullptr, nullptr, " 1.5.0\n");
  EXPECT_EQ(m->ClientVersion(), "1.5.0");
  EXPECT_EQ(m->Endpoints().AuthURL, kDefaultAuthURL);
  EXPECT_EQ(m->Endpoints().BackendURL, kDefaultBackendURL);
  EXPECT_FALSE(m->Status(base::Context::Background()).Available);
  // It is the model client of the provider.
  std::shared_ptr<llm::Client> as_client = m;
  EXPECT_TRUE(as_client);
}

}  // namespace
}  // namespace velmar::openaicodex
