/*
 * Gives the endpoint tests a sandboxed process environment and a running local API to talk to. The
 * sandbox registers itself during static initialisation and takes effect before the first test.
 * EndpointTest then opens a store per test, serves the assembled API on a loopback socket, and
 * turns each response into an Answer.
 */
#include "internal/assembly/endpoint_test_util.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/http_client.h"
#include "tests/support/proc_table.h"

namespace velmar::assembly::testing {
namespace {

using namespace std::chrono_literals;

class Sandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // Any of these would lead past the empty HOME: the GIT_ names redirect git or set its
    // identity, the XDG_ names move the configuration and data folders, and ENV and BASH_ENV name
    // files that shells read at start.
    for (const char* name :
         {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
          "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL", "GIT_CONFIG_GLOBAL", "XDG_CONFIG_HOME",
          "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "ENV", "BASH_ENV"}) {
      ::unsetenv(name);
    }
  }

  testsupport::TempDir home_;
  testsupport::TempDir temp_;
};
// googletest takes ownership of the environment; this pointer only gives access to its folders.
Sandbox* const kSandbox = static_cast<Sandbox*>(::testing::AddGlobalTestEnvironment(new Sandbox));

}  // namespace

const std::filesystem::path& SandboxTempDir() { return kSandbox->temp_.path(); }

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Escape(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes above 127 valid for isalnum and keeps c >> 4 within 0 to 15. A
  // space (0x20) becomes "%20", and é in UTF-8 becomes "%C3%A9".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

base::Json Workspace(const std::filesystem::path& ws) { return base::Json{{"workspace_path", ws.string()}}; }

void EndpointTest::SetUp() {
  auto store = store::NewSQLiteStoreWithConfig(state_.File("state.db"), "");
  ASSERT_TRUE(store) << store.error().Text();
  store_ = std::move(*store);
  // An ASSERT inside Serve returns from Serve alone; this wrapper makes SetUp stop as well.
  ASSERT_NO_FATAL_FAILURE(Serve(Options()));
  ws_ = work_.path() / "ws";
  std::filesystem::create_directories(ws_);
}

void EndpointTest::Serve(LocalAPIOptions options) {
  http_.reset();  // the old socket stops serving before the API behind it goes
  options.Store = store_;
  options.SelfReviews = store_;
  options.ObservabilityScopes = store_;
  options.FriendMessages = store_;
  options.SocialGroupMessages = store_;
  server_ = LocalAPI::New(std::move(options));
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  auto http = testsupport::LoopbackServer::Start(*routes);
  ASSERT_TRUE(http);
  http_ = std::move(*http);
}

Answer EndpointTest::Call(std::string_view method, const std::string& target, const std::string& body,
                            std::vector<std::pair<std::string, std::string>> headers) {
  // Any header passed in switches the default off, so a caller with headers of its own must name
  // the content type too.
  if (!body.empty() && headers.empty()) headers.emplace_back("Content-Type", "application/json");
  auto resp = testsupport::Fetch(http_->Addr(), method, target, headers, body);
  EXPECT_TRUE(resp) << (resp ? "" : resp.error().Text());
  if (!resp) return {};
  Answer answer{resp->status, resp->body, nullptr, resp->Header("Content-Type")};
  // A body that is not JSON leaves json null, and Answer::Error() then gives an empty string.
  if (auto parsed = base::ParseJson(resp->body)) answer.json = std::move(*parsed);
  return answer;
}

bool AllGoneSoon(const std::vector<pid_t>& pids) {
  return testsupport::EventuallyTrue(
      [&] { return std::none_of(pids.begin(), pids.end(), testsupport::ProcessRunning); });
}

}  // namespace velmar::assembly::testing
