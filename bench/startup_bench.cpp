// The time from the exec of velmar to its socket accepting a connection, against the sqlite3 CLI
// opening the same state.db and answering SELECT count(*) FROM conversations, in one run, on an
// empty state and on a large one (2,000 conversations with 100 events each: 200,000 events, built
// here). Each start gets a fresh home folder (no settings file) over the same state folder; the
// median of the runs is printed, with the ratio of the two (goal: at most 5).
//
// Usage: velmar_bench_startup [runs]  (9 by default). Build it without sanitizers to measure.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/platform/memory_credential_store.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace velmar {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLargeConversations = 2000;
constexpr int kEventsPerConversation = 100;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "startup_bench: %s\n", what.c_str());
  std::exit(1);
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) Die(sql + ": " + (err ? err : "?"));
}

// A state folder as velmar leaves it; large: the conversations through the store, the events in
// one transaction of raw inserts (the store writes them one run at a time).
void BuildState(const std::filesystem::path& state, bool large) {
  std::filesystem::create_directories(state);
  std::filesystem::permissions(state, std::filesystem::perms::owner_all);  // as velmar makes it
  const std::string db_path = (state / "state.db").string();
  {
    auto opened = store::NewSQLiteStoreWithConfig(db_path, "", std::make_shared<platform::MemoryCredentialStore>());
    if (!opened) Die(opened.error().Text());
    for (int i = 0; large && i < kLargeConversations; ++i) {
      domain::Conversation c;
      c.ID = "conv-" + std::to_string(i);
      c.Title = "会话 " + std::to_string(i);
      if (auto made = (*opened)->CreateConversation({}, c); !made) Die(made.error().Text());
    }
    if (auto closed = (*opened)->Close(); !closed) Die(closed.error().Text());
  }
  if (!large) return;
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) Die("open " + db_path);
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO events (id, run_id, conversation_id, type, value_json, created_at) "
                     "VALUES (?, ?, ?, 'assistant.delta', ?, '2026-01-01T00:00:00Z')",
                     -1, &insert, nullptr);
  for (int c = 0; c < kLargeConversations; ++c) {
    const std::string conversation = "conv-" + std::to_string(c);
    const std::string run = "run-" + std::to_string(c);
    for (int e = 0; e < kEventsPerConversation; ++e) {
      const std::string id = "evt-" + std::to_string(c) + "-" + std::to_string(e);
      const std::string value = R"({"id":")" + id + R"(","runId":")" + run + R"(","conversationId":")" +
                                conversation + R"(","type":"assistant.delta","payload":{"text":"一段回答的文字"}})";
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, run.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, conversation.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, value.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) Die(sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

pid_t Spawn(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& env) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), &files, nullptr, argv.data(), env.empty() ? environ : envp.data()) != 0) {
    Die("cannot start " + program);
  }
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// From the exec of velmar until a connection to its port succeeds; then it is stopped.
double VelmarStart(const std::string& state) {
  testsupport::TempDir home;
  const int port = testsupport::FreeLoopbackPort();
  const auto start = Clock::now();
  const pid_t pid = Spawn(VELMAR_BINARY, {},
                          {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin", "VELMAR_HOST=127.0.0.1",
                           "VELMAR_PORT=" + std::to_string(port), "VELMAR_STATE_PATH=" + state});
  for (;;) {
    if (Accepts(port)) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) Die("velmar ended before it listened");
    usleep(200);
  }
  const double ms = Millis(Clock::now() - start);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("velmar did not end cleanly");
  return ms;
}

double SqliteCount(const std::string& state) {
  const auto start = Clock::now();
  const pid_t pid = Spawn("sqlite3", {state + "/state.db", "SELECT count(*) FROM conversations"}, {});
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("sqlite3 failed");
  return Millis(Clock::now() - start);
}

void Measure(const char* name, bool large, int runs) {
  testsupport::TempDir dir;
  const std::filesystem::path state = dir.path() / "workspaces";
  BuildState(state, large);
  std::vector<double> velmar, sqlite;
  for (int i = 0; i < runs; ++i) {
    velmar.push_back(VelmarStart(state.string()));
    sqlite.push_back(SqliteCount(state.string()));
  }
  const double v = Median(velmar), s = Median(sqlite);
  std::printf("%-6s state: velmar exec to accepting %.1f ms, sqlite3 count %.1f ms, ratio %.2f (goal <= 5)\n", name, v,
              s, v / s);
}

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  velmar::Measure("empty", false, runs);
  velmar::Measure("large", true, runs);
}
