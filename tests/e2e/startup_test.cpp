// The velmar program as a user starts it: its environment, its state folder, its log on standard
// error, its answer to GET /health and its exit codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::VelmarProgram;
using testsupport::ChildProcess;

TEST_F(VelmarProgram, ServesHealthAndStopsCleanlyOnSignal) {
  // Both passes share one home folder, so the SIGINT pass opens the database that the SIGTERM pass
  // made and closed.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    auto [child, health] = StartServing();
    ASSERT_TRUE(health.has_value()) << child.Output();
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->Header("Content-Type"), "application/json");
    EXPECT_EQ(health->body, "{\"status\":\"ok\"}\n");

    child.Signal(sig);
    EXPECT_EQ(child.Wait(10s), 0) << child.Output();
    const std::string log = child.Output();
    EXPECT_NE(log.find("level=INFO msg=\"Velmar 配置已加载\" config_path=" + home_.path().string() +
                       "/.velmar/config.yaml state_path=" + home_.path().string() +
                       "/.velmar/workspaces log_level=info log_format=text"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("msg=\"Velmar 后端开始监听\" addr=http://127.0.0.1:" + std::to_string(port_)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("本地接口正在监听非本机地址"), std::string::npos)
        << "a loopback listener needs no warning";
    const size_t loaded = log.find("msg=\"Velmar 配置已加载\"");
    // This message has no space in it, so the text format writes it without the quotes its two
    // neighbours carry. The newline at the end of the pattern makes 6 the whole value: 60 would
    // not match.
    const size_t extensions = log.find("level=INFO msg=内部扩展已启动 long_memory_idle_hours=6\n");
    const size_t listening = log.find("msg=\"Velmar 后端开始监听\"");
    // A missing line gives npos, the largest size_t. Without this check a missing extensions line
    // would still pass the first comparison below, since any found position is less than npos.
    ASSERT_NE(extensions, std::string::npos) << log;
    EXPECT_LT(loaded, extensions);
    EXPECT_LT(extensions, listening);
  }

  // The state folder was made and the database is complete; a second run changed nothing in it.
  EXPECT_EQ(testsupport::RunSqliteCli(StateDB(), "PRAGMA user_version; PRAGMA journal_mode;"), "3\nwal\n");
  // Names that begin with sqlite_ are SQLite's own tables and are left out. A schema change that
  // adds or drops a table changes this number.
  EXPECT_EQ(testsupport::RunSqliteCli(StateDB(),
                                      "SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                      "name NOT LIKE 'sqlite_%';"),
            "23\n");
  EXPECT_FALSE(std::filesystem::exists(StateDB() + "-wal")) << "the store was closed on the way out";
}

// The libraries that a start never uses are loaded when first needed, not at exec: the HTTP
// client's, whose first request comes after listening, the sound server's, the keyring's and the
// ZIP archives'. OpenSSL is linked into the program, except in the sanitizer build, whose packages
// are shared libraries that load the shared OpenSSL.
TEST_F(VelmarProgram, AServingProgramHasNoneOfTheLibrariesLoadedWhenFirstNeeded) {
  auto [child, health] = StartServing();
  ASSERT_TRUE(health.has_value()) << child.Output();
  // The kernel lists the files mapped into a process here, and only while it lives, so the list
  // has to be read before the signal below.
  std::ifstream maps("/proc/" + std::to_string(child.Pid()) + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  // Proves that the list was really read. If the file could not be opened, the text would be empty
  // and each search below would pass without having looked at anything.
  ASSERT_NE(mapped.find("libc.so"), std::string::npos) << mapped;
  // The names stop before the version, so "libcurl.so" also finds a mapped "libcurl.so.4".
  std::vector<std::string> unloaded = {"libcurl.so", "libpulse.so", "libsecret-1.so", "libzip.so"};
  if (VELMAR_OPENSSL_LINKED_IN) unloaded.insert(unloaded.end(), {"libcrypto.so", "libssl.so"});
  for (const std::string& library : unloaded) EXPECT_EQ(mapped.find(library), std::string::npos) << library;
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

TEST_F(VelmarProgram, JsonLogLinesWithBlankValuesCountingAsUnset) {
  auto [child, health] =
      StartServing({{"VELMAR_LOG_FORMAT", "json"}, {"VELMAR_LOG_LEVEL", "  "}, {"VELMAR_MODEL", " "}});
  ASSERT_TRUE(health.has_value()) << child.Output();
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0);

  // The child has exited by now, so its first line is complete and cannot be caught half written.
  std::istringstream lines(child.Output());
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  auto first = base::ParseJson(line);
  ASSERT_TRUE(first.has_value()) << line;
  // The expected order is that of the log line, not alphabetical, so the comparison also relies on
  // ParseJson keeping members in the order of the text. An extra member in the line fails it as
  // well.
  std::vector<std::string> keys;
  for (auto it = first->begin(); it != first->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "level", "msg", "config_path", "state_path", "log_level",
                                            "log_format"}));
  EXPECT_EQ((*first)["level"], "INFO");
  EXPECT_EQ((*first)["msg"], "Velmar 配置已加载");
  EXPECT_EQ((*first)["log_level"], "info") << "a blank level is the default";
}

TEST_F(VelmarProgram, AStoreThatCannotOpenEndsTheProgramBeforeListening) {
  // A regular file stands where a folder is needed: first as the state path itself, then as the
  // parent of it. Neither path can be made into a folder.
  const std::string blocker = home_.File("not-a-folder");
  { std::ofstream(blocker) << "x"; }
  for (const std::string& state_path : {blocker, blocker + "/state"}) {
    SCOPED_TRACE(state_path);
    // Start gives the process alone. StartServing would also ask for a health answer, which a
    // program that ends during its start cannot give.
    ChildProcess child = Start({{"VELMAR_STATE_PATH", state_path}});
    EXPECT_EQ(child.Wait(10s), 1);
    const std::string log = child.Output();
    EXPECT_NE(log.find("level=ERROR msg=初始化状态存储失败 error="), std::string::npos) << log;
    // The store opens before the settings are reported as loaded, so a failure there leaves this
    // line out of the log.
    EXPECT_EQ(log.find("Velmar 配置已加载"), std::string::npos) << log;
    EXPECT_FALSE(testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_)).has_value());
  }
  // The file in the way keeps its content: the program neither replaces it with a folder nor
  // writes to it.
  EXPECT_EQ(testsupport::ReadFile(blocker), "x");
}

TEST_F(VelmarProgram, AMalformedSettingsFileEndsTheProgramBeforeListening) {
  const std::string config = home_.File(".velmar/config.yaml");
  std::filesystem::create_directories(home_.path() / ".velmar");
  { std::ofstream(config) << "model:\n  providers: [unclosed\n"; }
  ChildProcess child = Start();
  EXPECT_EQ(child.Wait(10s), 1);
  const std::string log = child.Output();
  // The match stops after "line ", so the test does not depend on the line number or the wording
  // that the YAML parser adds. The error value is quoted because it holds spaces.
  EXPECT_NE(
      log.find("level=ERROR msg=初始化状态存储失败 error=\"读取配置文件 " + config + " 失败: yaml: line "),
      std::string::npos)
      << log;
  EXPECT_FALSE(testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_)).has_value());
  std::ifstream in(config);
  // The empty braces make a default iterator, which stands for the end of the stream, so the
  // string takes in the whole file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "model:\n  providers: [unclosed\n")
      << "the user's file is left for the user to mend";
}

TEST_F(VelmarProgram, AKeyInTheSettingsFileMovesToThePrivateCredentialFile) {
  const std::filesystem::path dir = home_.path() / ".velmar";
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "config.yaml") << "model:\n  apiKey: sk-e2e-secret-key\n"; }
  auto [child, health] = StartServing();
  ASSERT_TRUE(health.has_value()) << child.Output();
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0);

  // Both files are read after the program has exited, when the move from one to the other is over.
  std::ifstream settings(dir / "config.yaml");
  const std::string file{std::istreambuf_iterator<char>(settings), {}};
  EXPECT_EQ(file.find("sk-e2e-secret-key"), std::string::npos) << file;
  std::ifstream credentials(dir / "credentials.json");
  const std::string secrets{std::istreambuf_iterator<char>(credentials), {}};
  // The key is stored under the name "model", after the settings section it came from. The space
  // after the colon is part of the match, so the file's layout matters here.
  EXPECT_NE(secrets.find("\"model\": \"sk-e2e-secret-key\""), std::string::npos) << secrets;
  // The whole permission set is compared, not just the owner's bits: mode 0600 passes, while 0640
  // or 0644 would fail.
  EXPECT_EQ(std::filesystem::status(dir / "credentials.json").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string log = child.Output();
  EXPECT_EQ(log.find("sk-e2e-secret-key"), std::string::npos) << log;
  // The local file is the fallback. This warning shows that the system's credential store was
  // found unavailable before the key was written to the file.
  EXPECT_NE(log.find("level=WARN msg=系统凭据存储不可用，密钥改存本地文件"), std::string::npos) << log;
}

// Copies older than a minute are a killed write's; a younger one may be the write another velmar on
// the same home is making, and stays.
TEST_F(VelmarProgram, AStartRemovesTheTemporaryCopiesOfKilledWrites) {
  const std::filesystem::path dir = home_.path() / ".velmar";
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / ".credentials.json.tmp-x")
        << R"({"version":1,"credentials":{"velmar-go":{"model":"sk-left"}}})";
  }
  { std::ofstream(dir / ".config.yaml.tmp-Ab12Cd") << "model:\n  apiKey: sk-left\n"; }
  { std::ofstream(dir / ".cloud-node.json.tmp-Qr9") << R"({"version":1,"nodeSecretStored":true})"; }
  // Twice the one-minute age limit, so a slow or coarse file clock cannot bring the copies back
  // under it.
  const auto two_minutes_ago = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2);
  // Writing a file sets its time to now, so the times are set back after the writes. The in-flight
  // copy is written after this loop and therefore keeps a fresh time.
  for (const char* name : {".credentials.json.tmp-x", ".config.yaml.tmp-Ab12Cd", ".cloud-node.json.tmp-Qr9"}) {
    std::filesystem::last_write_time(dir / name, two_minutes_ago);
  }
  { std::ofstream(dir / ".config.yaml.tmp-InFlight") << "model:\n  apiKey: sk-new\n"; }
  { std::ofstream(dir / "credentials.json.bak") << "the user's own"; }
  auto [child, health] = StartServing();
  ASSERT_TRUE(health.has_value()) << child.Output();
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0);

  EXPECT_FALSE(std::filesystem::exists(dir / ".credentials.json.tmp-x"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".config.yaml.tmp-Ab12Cd"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".cloud-node.json.tmp-Qr9"));
  EXPECT_TRUE(std::filesystem::exists(dir / ".config.yaml.tmp-InFlight"));
  // Its name resembles the credential file's, but it has neither the leading dot nor the ".tmp-"
  // part of a temporary copy, so the sweep passes it by.
  EXPECT_TRUE(std::filesystem::exists(dir / "credentials.json.bak"));
  const std::string log = child.Output();
  EXPECT_NE(log.find("msg=已删除中断写入遗留的临时文件 path=" + (dir / ".credentials.json.tmp-x").string()),
            std::string::npos)
      << log;
  // The log names the path of a removed copy but must not show what was in it.
  EXPECT_EQ(log.find("sk-left"), std::string::npos) << log;
}

// Clients that connect and never send a byte, more of them than the program serves at once, do not
// keep a request out: the one that has been silent longest makes room for each new connection.
TEST_F(VelmarProgram, SilentConnectionsBeyondTheBoundDoNotKeepTheHealthCheckOut) {
  auto [child, health] = StartServing();
  ASSERT_TRUE(health.has_value()) << child.Output();
  const std::string addr = "127.0.0.1:" + std::to_string(port_);
  // Holding the connections here keeps them open until the test ends. Dropped inside the loop,
  // they would close at once and take up no place in the program.
  std::vector<testsupport::RawHttpConn> silent;
  for (int i = 0; i < 600; ++i) {
    auto conn = testsupport::RawHttpConn::Dial(addr);
    ASSERT_TRUE(conn) << i << ": " << conn.error().Text();
    silent.push_back(std::move(*conn));
  }
  // Several requests in a row, so that one place that happened to be free does not decide the
  // result.
  for (int i = 0; i < 3; ++i) {
    auto answer = testsupport::Fetch(addr, "GET", "/health");
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(answer->status, 200) << answer->body;
  }
  // Silent connections are still open at this point, and the program has to stop within the ten
  // seconds all the same.
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

TEST_F(VelmarProgram, AFirstStartWritesNoSettingsFile) {
  auto [child, health] = StartServing();
  ASSERT_TRUE(health.has_value()) << child.Output();
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0);
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".velmar" / "config.yaml"));
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".velmar" / "credentials.json"));
  // Moving a key to the local file logs a warning, as the test with a key in the settings shows.
  // With no key there is nothing to move and nothing to warn about.
  EXPECT_EQ(child.Output().find("WARN"), std::string::npos) << "no secret, no credential store asked";
}

// Each line "shutdown step: NAME" of the recording build, in order.
std::vector<std::string> ShutdownStepsOf(const std::string& log) {
  std::vector<std::string> steps;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // The prefix must open the line, so the same words inside a log record do not count. "shutdown
    // step: api server" gives "api server".
    if (line.starts_with("shutdown step: "))
      steps.push_back(line.substr(std::string_view("shutdown step: ").size()));
  }
  return steps;
}

TEST_F(VelmarProgram, APortInUseEndsTheProgramWithExitCodeOneAfterReleasingWhatWasBuilt) {
  const std::filesystem::path workspace = home_.path() / "workspace";
  std::filesystem::create_directories(workspace);
  { std::ofstream(workspace / "notes.txt") << "第一行\n"; }
  {
    // The store is seeded and closed before a program starts on it. It gets a settings file of its
    // own, so the home's config.yaml is not involved.
    auto seeded = testsupport::OpenTestStore(StateDB(), home_.File("seed-config.yaml"));
    ASSERT_NE(seeded, nullptr);
    domain::Conversation c = store::testing::MakeConversation("conv-1");
    c.WorkspacePath = workspace.string();
    ASSERT_TRUE(seeded->CreateConversation({}, c));
    ASSERT_TRUE(seeded->Close());
  }
  auto [first, health] = StartServing();
  ASSERT_TRUE(health.has_value()) << first.Output();

  // It gets the same environment as the first program, so both want the same port and use the same
  // state folder. Its own log file keeps the two outputs apart.
  auto second = ChildProcess::Start(VELMAR_RECORDING_BINARY, {}, Env(), home_.File("second.log"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Wait(10s), 1);
  const std::string log = second->Output();
  EXPECT_NE(log.find("level=ERROR msg=\"Velmar 后端监听失败\" error=\"listen tcp 127.0.0.1:" +
                     std::to_string(port_)),
            std::string::npos)
      << log;
  // There is no "http server" step, because listening failed before there was a server to stop.
  // The other steps and their order match those of a stop by signal.
  EXPECT_EQ(ShutdownStepsOf(log),
            (std::vector<std::string>{"relay connector", "reminder scanner", "weixin poller", "social events",
                                      "api server", "attachment downloads", "audio recordings", "extension registry",
                                      "observability", "state store", "signal subscription"}))
      << log;
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(10s), 0);

  // The failed start left the state as it was: a start on a free port serves it.
  port_ = testsupport::FreeLoopbackPort();
  auto [third, served] = StartServing();
  ASSERT_TRUE(served.has_value()) << third.Output();
  auto conn = testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_));
  ASSERT_TRUE(conn);
  // The answer needs the stored conversation for the workspace path and the file for its first
  // line, so a 200 shows that the seeded row is still readable.
  ASSERT_TRUE(conn->SendRequest("GET", "/api/conversations/conv-1/file-reference?path=notes.txt&line=1"));
  auto reference = conn->ReadResponse();
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->status, 200) << reference->body;
  EXPECT_NE(reference->body.find("第一行"), std::string::npos) << reference->body;
  third.Signal(SIGTERM);
  EXPECT_EQ(third.Wait(10s), 0);
}

TEST_F(VelmarProgram, ASignalReleasesEveryArmedStepNewestFirst) {
  // StartServing launches the binary named here. The recording build is needed because it prints
  // the shutdown steps.
  program_ = VELMAR_RECORDING_BINARY;
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    auto [child, health] = StartServing();
    ASSERT_TRUE(health.has_value()) << child.Output();
    child.Signal(sig);
    EXPECT_EQ(child.Wait(10s), 0) << child.Output();
    // The HTTP server stops first, so no new request comes in while the rest is released. The
    // state store closes after all the others except the signal subscription. A newly armed step
    // has to be added here at its place in the reverse order.
    EXPECT_EQ(ShutdownStepsOf(child.Output()),
              (std::vector<std::string>{"http server", "relay connector", "reminder scanner", "weixin poller",
                                        "social events", "api server", "attachment downloads", "audio recordings",
                                        "extension registry", "observability", "state store", "signal subscription"}))
        << child.Output();
  }
}

TEST_F(VelmarProgram, AnIPv6HostWithoutBracketsCannotBeListenedOn) {
  ChildProcess child = Start({{"VELMAR_HOST", "::1"}});
  EXPECT_EQ(child.Wait(10s), 1);
  const std::string log = child.Output();
  // Host and port are joined with a plain colon. The result, "::1:" and the port, has several
  // colons, so the port cannot be told from the address.
  EXPECT_NE(
      log.find("level=ERROR msg=\"Velmar 后端监听失败\" error=\"listen tcp ::1:" + std::to_string(port_) +
               ": address ::1:" + std::to_string(port_) + ": too many colons in address\""),
      std::string::npos)
      << log;
}

}  // namespace
}  // namespace velmar
