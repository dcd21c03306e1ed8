// The time from the exec of velmar to its first answered GET /health, against the sqlite3 CLI
// opening the same state.db and answering SELECT count(*) FROM conversations, in one run, on an
// empty state and on a large one (built here: 1,000 conversations, 100,000 finished turns each with
// its run, 200,000 messages; about 2 GB). Each start gets a fresh home folder (no settings file)
// over the same state folder; the runs alternate between the two, and the median of each is printed
// with their ratio (goal: at most 5). Then a restart on a state whose board holds 1,000 tasks
// waiting for busy assignees (bench/busy_board.h) against one on the empty state, alternating in
// the same way (goal: ratio near 1).
//
// Usage: velmar_bench_startup [runs [program...]]  (9 runs of the build's velmar by default). Other
// builds of the program (an older one, say) may be named: each run then starts each of them in
// turn, and each gets its line. Build it without sanitizers to measure; the
// large state needs about 2 GB of free space in the temporary folder.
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
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/busy_board.h"
#include "bench/die.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace velmar {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLargeConversations = 1000;
constexpr int kBoardTasks = 1000;
constexpr int kTurnsPerConversation = 100;
constexpr int kMessagesPerTurn = 2;
// A message's stored JSON: its text is padded to about 10 KB, a long answer's size.
constexpr size_t kMessageTextBytes = 10000;

using bench::Die;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) Die(sql + ": " + (err ? err : "?"));
}

// A statement prepared once and run for every row of the state's tables.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  }
  ~Insert() { sqlite3_finalize(stmt_); }
  void Run(std::initializer_list<std::string_view> values) {
    int i = 1;
    for (std::string_view v : values) sqlite3_bind_text(stmt_, i++, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt_) != SQLITE_DONE) Die(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    sqlite3_reset(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A state folder as velmar leaves it at rest: the schema and conversations through the store,
// then every turn, its finished run (in line with it) and its messages in one transaction of raw
// inserts (the store writes them one at a time).
void BuildState(const std::filesystem::path& state, bool large, int board_tasks = 0) {
  std::filesystem::create_directories(state);
  std::filesystem::permissions(state, std::filesystem::perms::owner_all);  // as velmar makes it
  const std::string db_path = (state / "state.db").string();
  {
    auto opened = store::NewSQLiteStoreWithConfig(db_path, "", std::make_shared<platform::MemoryCredentialStore>());
    if (!opened) Die(opened.error().Text());
    if (board_tasks > 0) bench::FillBusyBoard(**opened, board_tasks);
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
  {
    Insert turn(db,
                "INSERT INTO conversation_turns (id, conversation_id, agent_id, status, value_json, created_at) "
                "VALUES (?, ?, 'agent-1', 'completed', ?, ?)");
    Insert run(db,
               "INSERT INTO runs (id, conversation_id, agent_id, status, value_json, created_at) "
               "VALUES (?, ?, 'agent-1', 'completed', ?, ?)");
    Insert message(db,
                   "INSERT INTO messages (id, conversation_id, agent_id, role, run_id, value_json, created_at) "
                   "VALUES (?, ?, 'agent-1', 'assistant', ?, ?, ?)");
    const std::string text(kMessageTextBytes, 'x');
    for (int c = 0; c < kLargeConversations; ++c) {
      const std::string conversation = "conv-" + std::to_string(c);
      for (int t = 0; t < kTurnsPerConversation; ++t) {
        const std::string n = std::to_string(c) + "-" + std::to_string(t);
        const std::string turn_id = "turn-" + n, run_id = "run-" + n;
        char created[32];
        std::snprintf(created, sizeof created, "2026-01-01T%02d:%02d:%02dZ", t / 3600 % 24, t / 60 % 60, t % 60);
        const std::string times = std::string(R"("status":"completed","createdAt":")") + created +
                                  R"(","startedAt":")" + created + R"(","finishedAt":")" + created + R"(")";
        turn.Run({turn_id, conversation,
                  R"({"id":")" + turn_id + R"(","conversationId":")" + conversation +
                      R"(","agentId":"agent-1","source":"user",)" + times + "}",
                  created});
        run.Run({run_id, conversation,
                 R"({"id":")" + run_id + R"(","conversationId":")" + conversation +
                     R"(","agentId":"agent-1","turnId":")" + turn_id + R"(",)" + times + "}",
                 created});
        for (int m = 0; m < kMessagesPerTurn; ++m) {
          const std::string id = "msg-" + n + "-" + std::to_string(m);
          message.Run({id, conversation, run_id,
                       R"({"id":")" + id + R"(","conversationId":")" + conversation + R"(","agentId":"agent-1","runId":")" +
                           run_id + R"(","role":"assistant","content":")" + text + "一段回答" + R"("})",
                       created});
        }
      }
    }
  }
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

// Whether GET /health on a fresh connection answers 200; false while nothing listens.
bool HealthAnswers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    constexpr std::string_view kRequest = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ok = send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kRequest.size());
    std::string answer;
    char chunk[512];
    for (ssize_t n; ok && (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<size_t>(n));
    ok = ok && answer.starts_with("HTTP/1.1 200");
  }
  close(fd);
  return ok;
}

// From the exec of velmar until GET /health answers; then it is stopped.
double VelmarStart(const std::string& program, const std::string& state) {
  testsupport::TempDir home;
  const int port = testsupport::FreeLoopbackPort();
  const auto start = Clock::now();
  const pid_t pid = Spawn(program, {},
                          {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin", "VELMAR_HOST=127.0.0.1",
                           "VELMAR_PORT=" + std::to_string(port), "VELMAR_STATE_PATH=" + state});
  for (;;) {
    if (HealthAnswers(port)) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) Die("velmar ended before it answered");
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

void Measure(const std::vector<std::string>& programs, const char* name, bool large, int runs) {
  testsupport::TempDir dir;
  const std::filesystem::path state = dir.path() / "workspaces";
  const auto built = Clock::now();
  BuildState(state, large);
  std::fprintf(stderr, "%s state built in %.0f ms, %.0f MB\n", name, Millis(Clock::now() - built),
               static_cast<double>(std::filesystem::file_size(state / "state.db")) / 1e6);
  std::vector<std::vector<double>> velmar(programs.size());
  std::vector<double> sqlite;
  for (int i = 0; i < runs; ++i) {
    for (size_t p = 0; p < programs.size(); ++p) velmar[p].push_back(VelmarStart(programs[p], state.string()));
    sqlite.push_back(SqliteCount(state.string()));
  }
  const double s = Median(sqlite);
  for (size_t p = 0; p < programs.size(); ++p) {
    const double v = Median(velmar[p]);
    std::printf("%-6s state: %s exec to /health %.1f ms, sqlite3 count %.1f ms, ratio %.2f (goal <= 5)\n", name,
                programs[p].c_str(), v, s, v / s);
  }
}

// A restart on the board state against one on the empty state, alternating.
void MeasureBoard(const std::vector<std::string>& programs, int runs) {
  testsupport::TempDir dir;
  const std::filesystem::path empty = dir.path() / "empty", board = dir.path() / "board";
  BuildState(empty, false);
  BuildState(board, false, kBoardTasks);
  for (const std::string& program : programs) {
    std::vector<double> without, with;
    for (int i = 0; i < runs; ++i) {
      without.push_back(VelmarStart(program, empty.string()));
      with.push_back(VelmarStart(program, board.string()));
    }
    const double w = Median(with), wo = Median(without);
    std::printf("board  state: %s exec to /health with %d board tasks %.1f ms, without %.1f ms, ratio %.2f (goal near 1)\n",
                program.c_str(), kBoardTasks, w, wo, w / wo);
  }
}

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
  if (programs.empty()) programs.push_back(VELMAR_BINARY);
  velmar::Measure(programs, "empty", false, runs);
  velmar::Measure(programs, "large", true, runs);
  velmar::MeasureBoard(programs, runs);
}
