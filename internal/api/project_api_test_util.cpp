/*
 * Gives the test process its own home and temp directories, starts an API server over a fresh
 * SQLite store on a loopback address for each test, and turns HTTP responses into Answer values.
 * The sandbox registers as a GoogleTest global environment, so its variables are set before the
 * first fixture's SetUp runs. ProjectApiTest::SetUp has to succeed before Call, which needs http_.
 * The process helpers read Linux's /proc through StatFields and treat a zombie as gone.
 */
#include "internal/api/project_api_test_util.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/http_client.h"

namespace velmar::api::testing {
namespace {

using namespace std::chrono_literals;

class Sandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // Inherited values would take precedence over the new HOME or point git at another repository,
    // so they are removed.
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
Sandbox* const kSandbox = static_cast<Sandbox*>(::testing::AddGlobalTestEnvironment(new Sandbox));

// The fields of /proc/PID/stat after the command name; empty when the process is gone.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may itself hold spaces or ")", so the last ")" marks its end: "7 (a) b) S 1
  // 7" gives S, 1, 7. A stat file that cannot be opened reads as empty text and ends here.
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return {};
  std::istringstream rest(text.substr(paren + 1));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

}  // namespace

const std::filesystem::path& SandboxTempDir() { return kSandbox->temp_.path(); }

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Escape(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps isalnum defined and the hex index within 0 to 15 for bytes above 127:
  // 0xE4 becomes "%E4", a space "%20".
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

void ProjectApiTest::SetUp() {
  auto store = store::NewSQLiteStoreWithConfig(state_.File("state.db"), "");
  ASSERT_TRUE(store) << store.error().Text();
  store_ = std::move(*store);
  server_ = NewServer(store_, nullptr, nullptr, nullptr);
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  auto http = testsupport::LoopbackServer::Start(*routes);
  ASSERT_TRUE(http);
  http_ = std::move(*http);
  ws_ = work_.path() / "ws";
  std::filesystem::create_directories(ws_);
}

Answer ProjectApiTest::Call(std::string_view method, const std::string& target, const std::string& body,
                            std::vector<std::pair<std::string, std::string>> headers) {
  // The JSON type is filled in only when the caller passes no headers at all; a caller that passes
  // some must name the type itself.
  if (!body.empty() && headers.empty()) headers.emplace_back("Content-Type", "application/json");
  auto resp = testsupport::Fetch(http_->Addr(), method, target, headers, body);
  EXPECT_TRUE(resp) << (resp ? "" : resp.error().Text());
  if (!resp) return {};
  Answer answer{resp->status, resp->body, nullptr, resp->Header("Content-Type")};
  // A body that is not JSON leaves json null, with status and body still there to check.
  if (auto parsed = base::ParseJson(resp->body)) answer.json = std::move(*parsed);
  return answer;
}

bool Running(pid_t pid) {
  const std::vector<std::string> fields = StatFields(pid);
  return !fields.empty() && fields[0] != "Z";
}

// Polls up to 500 times with 10 ms between, so it gives up after about five seconds; an empty list
// is true at once.
bool AllGoneSoon(const std::vector<pid_t>& pids) {
  for (int i = 0; i < 500; ++i) {
    if (std::none_of(pids.begin(), pids.end(), Running)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<pid_t> GroupMembers(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const std::vector<std::string> fields = StatFields(pid);
    // After the command name: state, parent, process group.
    if (fields.size() > 2 && fields[0] != "Z" && fields[2] == std::to_string(group)) members.push_back(pid);
  }
  return members;
}

}  // namespace velmar::api::testing
