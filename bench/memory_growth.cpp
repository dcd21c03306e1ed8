// The velmar program's memory and threads as its history grows: 50 teams of one agent each are
// sent trivial chat messages over HTTP (one connection per message, as a script or a reloading page
// makes them), 200 each, one after the other per team, each sent once the previous turn finished;
// the model is a loopback server that answers one word at once. Printed: the resident set size
// (VmRSS) and thread count of the program when idle (after its first answered /health) and after
// the 10,000 turns, the most threads seen meanwhile, and the goal 2 x idle + 30 MB. The MALLOC_*
// settings of the bench's environment (MALLOC_ARENA_MAX=1, say) are handed to the program.
//
// Usage: velmar_bench_memory_growth [turns per team [program]]  (200 turns, the build's velmar by
// default; another build of the program, an older one say, may be named)
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/die.h"
#include "bench/running_velmar.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/http_client.h"
#include "tests/support/openai_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace velmar {
namespace {

using namespace std::chrono_literals;

constexpr int kTeams = 50;

using bench::Die;

// One field of /proc/PID/status ("VmRSS", "Threads") as a number (kB for sizes).
long StatusField(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return std::atol(line.c_str() + name.size() + 1);
    }
  }
  return -1;
}

std::string Conversation(int team) { return "conv-" + std::to_string(team); }

// The teams, each with one agent whose employee has a short prompt.
void Seed(const std::filesystem::path& home) {
  const std::filesystem::path state = home / ".velmar" / "workspaces";
  std::filesystem::create_directories(state);
  std::filesystem::permissions(home / ".velmar", std::filesystem::perms::owner_all);  // as velmar makes them
  std::filesystem::permissions(state, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(home / "workspace");
  auto opened = store::NewSQLiteStoreWithConfig((state / "state.db").string(), (home / "seed.yaml").string(),
                                                std::make_shared<platform::MemoryCredentialStore>());
  if (!opened) Die(opened.error().Text());
  for (int t = 0; t < kTeams; ++t) {
    const std::string n = std::to_string(t);
    domain::Conversation c;
    c.ID = Conversation(t);
    c.Kind = std::string(domain::kConversationKindTeam);
    c.Title = "研发部 " + n;
    c.ThreadID = "thread-" + n;
    c.Team = {.TeamTemplateID = "dev", .Name = "研发 " + n, .LeaderAgentType = "004"};
    c.WorkspacePath = (home / "workspace").string();
    c.Participants = {{.ID = "p" + n, .EmployeeID = "e" + n, .Type = "004", .Name = "小林" + n, .IsLeader = true}};
    domain::Employee e{.ID = "e" + n, .Name = "小林" + n, .Role = "employee"};
    e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。"};
    if (auto made = (*opened)->CreateConversation({}, c); !made) Die(made.error().Text());
    if (auto made = (*opened)->CreateEmployee({}, e); !made) Die(made.error().Text());
  }
  if (auto closed = (*opened)->Close(); !closed) Die(closed.error().Text());
}

// The runs of a conversation that have completed, read by sqlite3 beside the program.
class CompletedRuns {
 public:
  explicit CompletedRuns(const std::string& db_path) {
    if (sqlite3_open_v2(db_path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Die("open " + db_path);
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_prepare_v2(db_, "SELECT count(*) FROM runs WHERE conversation_id = ? AND status = 'completed'", -1,
                       &count_, nullptr);
  }
  ~CompletedRuns() {
    sqlite3_finalize(count_);
    sqlite3_close(db_);
  }
  int Of(const std::string& conversation) {
    sqlite3_bind_text(count_, 1, conversation.c_str(), -1, SQLITE_TRANSIENT);
    const int n = sqlite3_step(count_) == SQLITE_ROW ? sqlite3_column_int(count_, 0) : -1;
    sqlite3_reset(count_);
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
};

int Run(int turns_per_team, const std::string& program) {
  auto model = testsupport::OpenAIServer::Start();
  if (!model) Die(model.error().Text());
  (*model)->SetFallback(testsupport::OpenAIScript::TextAnswer("好", 10, 1));

  testsupport::TempDir home;
  std::filesystem::create_directories(home.path() / ".velmar");
  std::ofstream(home.path() / ".velmar" / "config.yaml")
      << "model:\n  defaultModel: local/chat\n  providers:\n    - name: local\n      baseUrl: " << (*model)->BaseURL()
      << "\n      models: [chat]\n      enabled: true\n";
  Seed(home.path());
  const std::string db_path = (home.path() / ".velmar" / "workspaces" / "state.db").string();

  testsupport::ProgramEnv env = testsupport::OfflineEnv();
  env["VELMAR_LOG_LEVEL"] = "warn";
  // The malloc settings of the bench's own environment (MALLOC_ARENA_MAX, ...) reach the program,
  // for comparisons.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (entry.starts_with("MALLOC_") && entry.find('=') != std::string_view::npos) {
      env[std::string(entry.substr(0, entry.find('=')))] = std::string(entry.substr(entry.find('=') + 1));
    }
  }
  bench::RunningVelmar velmar(program, home.path(), std::move(env));
  const std::string& addr = velmar.Addr();
  std::this_thread::sleep_for(1s);
  const pid_t pid = velmar.Pid();
  const long idle_rss = StatusField(pid, "VmRSS"), idle_threads = StatusField(pid, "Threads");

  std::atomic<long> most_threads = idle_threads;
  std::atomic<bool> done = false;
  std::thread sampler([&] {
    while (!done) {
      most_threads = std::max(most_threads.load(), StatusField(pid, "Threads"));
      std::this_thread::sleep_for(50ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> teams;
  for (int t = 0; t < kTeams; ++t) {
    teams.emplace_back([&, t] {
      CompletedRuns completed(db_path);
      const std::string conversation = Conversation(t);
      for (int i = 0; i < turns_per_team; ++i) {
        auto conn = testsupport::RawHttpConn::Dial(addr);
        if (!conn) Die(conn.error().Text());
        const std::string body = R"({"content":"第 )" + std::to_string(i) + R"( 条"})";
        if (!conn->SendRequest("POST", "/api/conversations/" + conversation + "/messages",
                               {{"Content-Type", "application/json"}}, body)) {
          Die("send");
        }
        auto answer = conn->ReadResponse();
        if (!answer || answer->status >= 300) Die("POST message: " + (answer ? answer->body : answer.error().Text()));
        while (completed.Of(conversation) < i + 1) std::this_thread::sleep_for(2ms);
      }
    });
  }
  for (std::thread& t : teams) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(1s);  // the connections' threads end after their last request
  done = true;
  sampler.join();
  const long rss = StatusField(pid, "VmRSS"), threads = StatusField(pid, "Threads");
  velmar.Stop();
  (*model)->Close();

  const int turns = kTeams * turns_per_team;
  std::printf("%d turns over %d teams in %.1f s\n", turns, kTeams, seconds);
  std::printf("idle:  RSS %.1f MB, %ld threads\n", idle_rss / 1024.0, idle_threads);
  std::printf("after: RSS %.1f MB, %ld threads (at most %ld meanwhile)\n", rss / 1024.0, threads, most_threads.load());
  std::printf("goal:  RSS <= %.1f MB (2 x idle + 30 MB): %s\n", (2 * idle_rss + 30 * 1024) / 1024.0,
              rss <= 2 * idle_rss + 30 * 1024 ? "met" : "missed");
  return 0;
}

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  return velmar::Run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 200, argc > 2 ? argv[2] : VELMAR_BINARY);
}
