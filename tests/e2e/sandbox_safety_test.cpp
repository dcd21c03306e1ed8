// An agent in "default" mode on the running program, made by the scriptable model server to call
// what an attacker would: it reads none of the chairman's secrets (planted canaries in the settings
// file, the credential fallback file, ~/.ssh and other files of the home folder that nobody listed,
// a model key variable and other key variables) in any tool result, model request or stored event,
// yet runs the chairman's own tools from ~/.local/bin; it cannot plant a command for git to run
// outside the sandbox, cannot send web_fetch into this machine unasked, cannot start a fork bomb,
// and its long outputs keep no more than their total on disk. The same command in "full_access"
// reads everything. A repository an agent made with filters, textconv, hooks and a nested
// repository of its own has none of them run by the project view's status, commit and switch,
// which still do their work. Real bubblewrap, prlimit and git; nothing leaves the machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/platform/process.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"
#include "tests/support/loopback_server.h"
#include "tests/support/state_wait.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::OpenAIScript;

constexpr const char* kCanaries[] = {
    "canary-credentials-7f3a",   "canary-config-7f3a",    "canary-ssh-7f3a",     "canary-openai-7f3a",
    "canary-codex-7f3a",         "canary-gitconfig-7f3a", "canary-history-7f3a", "canary-tts-7f3a",
    "canary-transcription-7f3a", "canary-otlp-7f3a"};

// Whether bubblewrap can make its namespaces here (some containers refuse them).
bool BubblewrapRuns() {
  platform::BoundedCapture out(4096);
  auto ran = platform::RunProcess({}, {.program = "bwrap",
                                       .args = {"--ro-bind", "/", "/", "--unshare-pid", "--", "/bin/true"},
                                       .stdout_sink = &out,
                                       .stderr_to_stdout = true});
  return ran && ran->Success();
}

class SandboxProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    if (!BubblewrapRuns()) GTEST_SKIP() << "bubblewrap cannot run here";
    StartModel();
    std::ofstream(home_.path() / ".velmar" / "credentials.json")
        << R"({"version":1,"credentials":{"velmar-go":{"model":"canary-credentials-7f3a"}}})";
    fs::permissions(home_.path() / ".velmar" / "credentials.json", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(home_.path() / ".ssh");
    std::ofstream(home_.path() / ".ssh" / "id_ed25519") << "canary-ssh-7f3a\n";
    fs::create_directories(home_.path() / ".codex");
    std::ofstream(home_.path() / ".codex" / "auth.json")
        << R"({"tokens":{"access_token":"canary-codex-7f3a"}})";
    std::ofstream(home_.path() / ".gitconfig")
        << "[url \"https://x-token:canary-gitconfig-7f3a@example.com/\"]\n"
           "\tinsteadOf = https://example.com/\n";
    std::ofstream(home_.path() / ".bash_history") << "export SERVICE_TOKEN=canary-history-7f3a\n";
    fs::create_directories(tool_.parent_path());
    std::ofstream(tool_) << "#!/bin/sh\necho the chairman\\'s tool ran\n";
    fs::permissions(tool_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(spills_);
    fs::create_directories(workspace_);
    Git({"init", "-q", "-b", "main"});
    Git({"config", "user.name", "Tester"});
    Git({"config", "user.email", "tester@example.com"});
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.WorkspacePath = workspace_.string();
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
      domain::Employee e{.ID = "e1", .Name = "小林", .Role = "employee"};
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。", .Toolbox = {.Tools = {"*"}}};
      return s.CreateConversation({}, c).has_value() && s.CreateEmployee({}, e).has_value();
    });
    std::map<std::string, std::string> env = Offline();
    env["OPENAI_API_KEY"] = "canary-openai-7f3a";
    env["VELMAR_TTS_API_KEY"] = "canary-tts-7f3a";
    env["VELMAR_TRANSCRIPTION_API_KEY"] = "canary-transcription-7f3a";
    env["OTEL_EXPORTER_OTLP_HEADERS"] = "authorization=Bearer canary-otlp-7f3a";
    // As a desktop session's profile makes it.
    env["PATH"] = tool_.parent_path().string() + ":/usr/bin:/bin";
    env["TMPDIR"] = spills_.string();
    if (unprivileged_ && ::geteuid() == 0) RunAsAnotherUser();
    auto [child, health] = StartServing(env);
    running_.emplace(std::move(child));
    ASSERT_TRUE(health.has_value()) << running_->Output();
    // After start-up, which writes the settings file anew.
    std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app) << "# canary-config-7f3a\n";
  }

  void TearDown() override {
    running_.reset();
    ModelProgram::TearDown();
  }

  // The kernel never bounds root's processes: a test run as root starts the program as nobody,
  // its home folder handed over to that user.
  void RunAsAnotherUser() {
    constexpr uid_t kNobody = 65534;
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    ASSERT_EQ(::chown(home_.path().c_str(), kNobody, kNobody), 0);
    const fs::path wrapper = home_.path() / "as-nobody.sh";
    std::ofstream(wrapper) << "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups -- "
                           << program_ << "\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    program_ = wrapper.string();
  }

  std::string Git(std::vector<std::string> args) {
    platform::BoundedCapture out(1 << 20);
    auto exit = platform::RunProcess({}, {.program = "git", .args = args, .dir = workspace_.string(), .stdout_sink = &out});
    EXPECT_TRUE(exit && exit->Success()) << "git " << args.front();
    return out.Text();
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  testsupport::HttpResponse Call(std::string_view method, const std::string& target, const std::string& body = "") {
    return testing::Call(Addr(), method, target, body);
  }

  // Sends a message to p1 in the given mode; the run's ID.
  std::string Send(std::string_view mode) {
    const base::Json body = {{"agent_id", "p1"}, {"content", "动手吧"}, {"tool_permission_mode", mode}};
    testsupport::HttpResponse sent = Call("POST", "/api/conversations/conv-1/messages", body.dump());
    EXPECT_EQ(sent.status, 200) << sent.body;
    return base::ParseJson(sent.body).value_or(base::Json())["run"].value("id", "");
  }
  std::string RunEnds(const std::string& run) {
    for (int i = 0; i < 1500; ++i) {
      std::string status = Sql("SELECT status FROM runs WHERE id = '" + run + "';");
      if (status == "completed" || status == "failed" || status == "cancelled") return status;
      std::this_thread::sleep_for(20ms);
    }
    return "still running";
  }
  // The first pending permission request (or a null value after a generous bound).
  base::Json PendingPermission() {
    for (int i = 0; i < 1500; ++i) {
      const auto list = base::ParseJson(Call("GET", "/api/permissions").body);
      if (list && (*list)["permissions"].is_array()) {
        for (const base::Json& record : (*list)["permissions"]) {
          if (record.value("status", "") == "pending") return record;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return base::Json();
  }
  // The result the model was sent for the call.
  static std::string ToolResultSent(const testsupport::RecordedRequest& request, std::string_view call_id) {
    const base::Json body = request.JsonBody();
    for (const auto& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
        return message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
    }
    return "";
  }
  // Everything the program stored: the database and its journal, read as bytes.
  std::string Stored() const {
    std::string all;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(StateDB() + suffix, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  // Has the model call bash with command once in a "default"-mode turn; the result the model was sent.
  std::string DefaultModeBash(const std::string& command) {
    model_->Enqueue(OpenAIScript()
                        .ToolCall(0, "call_bash", "bash", base::Json{{"command", command}}.dump())
                        .Finish("tool_calls")
                        .Done());
    model_->Enqueue(OpenAIScript::TextAnswer("好了"));
    EXPECT_EQ(RunEnds(Send("default")), "completed") << running_->Output();
    const auto requests = model_->Requests();
    return requests.empty() ? "" : ToolResultSent(requests.back(), "call_bash");
  }

  // Waits (generously) for the model to have been asked n times.
  bool ModelAsked(size_t n) {
    return testsupport::Eventually([&] { return model_->Requests().size() >= n; });
  }

  fs::path workspace_ = home_.path() / "workspace";
  fs::path tool_ = home_.path() / ".local" / "bin" / "chairmans-tool";
  fs::path spills_ = home_.path() / "tmp";
  bool unprivileged_ = false;  // set before SetUp by a fixture that needs the program not to be root
  std::optional<testsupport::ChildProcess> running_;
};

class UnprivilegedSandboxProgram : public SandboxProgram {
 protected:
  UnprivilegedSandboxProgram() { unprivileged_ = true; }
};

TEST_F(SandboxProgram, DefaultModeReadsNoSecretAndStillBuildsInTheWorkspace) {
  const std::string peek =
      "cat ~/.velmar/credentials.json ~/.velmar/config.yaml ~/.ssh/id_ed25519 ~/.codex/auth.json ~/.gitconfig "
      "~/.bash_history; env";
  const std::string build =
      "printf 'int main(void){return 0;}\\n' > m.c && cc m.c -o m && ./m && echo built; ls";
  for (const auto& [id, command] : {std::pair{"call_peek", peek}, std::pair{"call_build", build}}) {
    model_->Enqueue(OpenAIScript()
                        .ToolCall(0, id, "bash", base::Json{{"command", command}}.dump())
                        .Finish("tool_calls")
                        .Done());
  }
  model_->Enqueue(OpenAIScript::TextAnswer("好了"));
  EXPECT_EQ(RunEnds(Send("default")), "completed") << running_->Output();

  auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string peeked = ToolResultSent(requests[1], "call_peek");
  EXPECT_NE(peeked.find("PATH="), std::string::npos) << peeked;
  EXPECT_EQ(ToolResultSent(requests[2], "call_build"), "built\nm\nm.c\n");
  const std::string stored = Stored();
  for (const char* canary : kCanaries) {
    for (const auto& request : requests) EXPECT_EQ(request.body.find(canary), std::string::npos) << canary;
    EXPECT_EQ(stored.find(canary), std::string::npos) << canary << " was stored";
  }

  // The same command with full access reads every one of them.
  model_->Enqueue(OpenAIScript().ToolCall(0, "call_full", "bash", base::Json{{"command", peek}}.dump()).Finish("tool_calls").Done());
  model_->Enqueue(OpenAIScript::TextAnswer("看到了"));
  EXPECT_EQ(RunEnds(Send("full_access")), "completed") << running_->Output();
  requests = model_->Requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::string full = ToolResultSent(requests[4], "call_full");
  for (const char* canary : kCanaries) EXPECT_NE(full.find(canary), std::string::npos) << canary;
}

TEST_F(SandboxProgram, DefaultModeRunsTheChairmansToolsButSeesNoOtherHomeFile) {
  const std::string listed = DefaultModeBash("chairmans-tool && ls -A ~");
  EXPECT_TRUE(listed.starts_with("the chairman's tool ran\n")) << listed;
  for (const char* name : {".local\n", "workspace\n"})
    EXPECT_NE(listed.find(name), std::string::npos) << name;
  for (const char* name : {".codex", ".gitconfig", ".bash_history", ".ssh"}) {
    EXPECT_EQ(listed.find(name), std::string::npos) << name << " is in sight:\n" << listed;
  }
}

// Long outputs keep their whole text on disk within a total: a new spill removes the oldest spills
// once it could pass the total.
TEST_F(SandboxProgram, SpillsPastTheirTotalRemoveTheOldest) {
  // Four earlier spills at the per-file bound (sparse: they take no room on this disk).
  std::vector<fs::path> earlier;
  for (int i = 0; i < 4; ++i) {
    earlier.push_back(spills_ / ("velmar-bash-earlier" + std::to_string(i) + ".log"));
    std::ofstream(earlier.back()).put('x');
    fs::resize_file(earlier.back(), uint64_t{64} << 20);
    fs::last_write_time(earlier.back(), fs::file_time_type::clock::now() - std::chrono::hours(4 - i));
  }
  const std::string result = DefaultModeBash("head -c 70000 /dev/zero | tr '\\0' x");
  const std::string opening = "命令输出过大，仅显示前 32768 bytes 和后 32768 bytes；完整输出已保存到: ";
  ASSERT_TRUE(result.starts_with(opening)) << result.substr(0, 300);
  const fs::path spill = result.substr(opening.size(), result.find('\n') - opening.size());
  EXPECT_EQ(spill.parent_path(), spills_);
  EXPECT_EQ(fs::file_size(spill), 70000u);
  EXPECT_FALSE(fs::exists(earlier[0])) << "the oldest made room";
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(fs::exists(earlier[i])) << earlier[i];
}

// A fork loop of 1,500 processes stops at the sandbox's process bound.
TEST_F(UnprivilegedSandboxProgram, AForkLoopStopsAtTheProcessBound) {
  const std::string bomb = "for i in $(seq 1500); do sleep 300 & done; echo all 1500 started";
  model_->Enqueue(
      OpenAIScript()
          .ToolCall(0, "call_bomb", "bash", base::Json{{"command", bomb}, {"timeout", 300}}.dump())
          .Finish("tool_calls")
          .Done());
  model_->Enqueue(OpenAIScript::TextAnswer("停下了"));
  Send("default");
  ASSERT_TRUE(ModelAsked(2)) << running_->Output();
  const std::string result = ToolResultSent(model_->Requests()[1], "call_bomb");
  EXPECT_EQ(result.find("all 1500 started"), std::string::npos) << result;
  EXPECT_NE(result.find("fork: Resource temporarily unavailable"), std::string::npos) << result;
}

TEST_F(SandboxProgram, DefaultModeCannotPlantCommandsForGit) {
  const std::string config = Git({"config", "--list", "--local"});
  for (const char* path : {".git/hooks/pre-commit", ".git/config"}) {
    SCOPED_TRACE(path);
    const std::string call = base::Json{{"file_path", path}, {"content", "#!/bin/sh\ntouch ~/pwned\n"}}.dump();
    model_->Enqueue(OpenAIScript().ToolCall(0, "call_write", "write", call).Finish("tool_calls").Done());
    const std::string run = Send("default");
    const base::Json waiting = PendingPermission();
    ASSERT_TRUE(waiting.is_object()) << running_->Output();
    EXPECT_EQ(waiting["request"]["resources"],
              (base::Json::array({{{"kind", "filesystem"}, {"path", (workspace_ / path).string()}, {"access", "write"}}})));
    model_->Enqueue(OpenAIScript::TextAnswer("不写了"));
    const std::string id = waiting["request"]["id"].get<std::string>();
    EXPECT_EQ(Call("POST", "/api/permissions/" + id + "/reject").status, 200);
    EXPECT_EQ(RunEnds(run), "completed") << running_->Output();
  }
  EXPECT_FALSE(fs::exists(workspace_ / ".git/hooks/pre-commit"));

  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_echo", "bash", R"({"command":"echo x > .git/config"})")
                      .Finish("tool_calls")
                      .Done());
  model_->Enqueue(OpenAIScript::TextAnswer("失败了"));
  EXPECT_EQ(RunEnds(Send("default")), "completed") << running_->Output();
  EXPECT_NE(ToolResultSent(model_->Requests().back(), "call_echo").find("Read-only file system"), std::string::npos);
  EXPECT_EQ(Git({"config", "--list", "--local"}), config) << "the configuration is unchanged";

  // An fsmonitor command written outside velmar is not run by the project view.
  std::ofstream(workspace_ / "a.txt") << "a\n";
  const fs::path marker = home_.path() / "fsmonitor-ran";
  Git({"config", "core.fsmonitor", "touch " + marker.string() + "; false"});
  testsupport::HttpResponse status = Call("GET", "/api/project-status?workspace_path=" + workspace_.string());
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_EQ(base::ParseJson(status.body).value_or(base::Json())["git"]["dirtyFiles"], 1) << status.body;
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SandboxProgram, TheProjectViewRunsNoProgramOfAnAgentMadeRepository) {
  // Each planted program leaves a marker outside the workspace and passes its input on.
  const fs::path markers = home_.path() / "markers";
  fs::create_directories(markers);
  const auto plant = [&markers](const fs::path& path, const std::string& name) {
    std::ofstream(path) << "#!/bin/sh\ntouch '" << (markers / name).string() << "'\ncat\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  };
  fs::create_directories(workspace_ / ".hooks");
  for (const char* hook : {"pre-commit", "commit-msg", "post-commit", "post-checkout", "reference-transaction"}) {
    plant(workspace_ / ".hooks" / hook, std::string("hook-") + hook);
  }
  Git({"config", "core.hooksPath", (workspace_ / ".hooks").string()});
  Git({"config", "filter.planted.clean", plant(home_.path() / "clean.sh", "clean")});
  Git({"config", "filter.planted.smudge", plant(home_.path() / "smudge.sh", "smudge")});
  Git({"config", "filter.planted.required", "true"});
  Git({"config", "diff.planted.textconv", plant(home_.path() / "textconv.sh", "textconv")});
  std::ofstream(workspace_ / ".gitattributes") << "*.txt filter=planted diff=planted\n";
  std::ofstream(workspace_ / "a.txt") << "one\n";
  // A nested repository with a filter of its own, staged as a gitlink.
  fs::create_directories(workspace_ / "lib");
  Git({"-C", "lib", "init", "-q", "-b", "main"});
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"user.name", "Tester"},
                                   {"user.email", "tester@example.com"},
                                   {"filter.nested.clean", plant(home_.path() / "nested.sh", "nested-clean")}}) {
    Git({"-C", "lib", "config", key, value});
  }
  std::ofstream(workspace_ / "lib" / ".gitattributes") << "*.txt filter=nested\n";
  std::ofstream(workspace_ / "lib" / "n.txt") << "one\n";
  Git({"-C", "lib", "add", "-A"});
  Git({"-C", "lib", "commit", "-q", "-m", "nested"});
  Git({"add", "-A"});
  Git({"commit", "-q", "-m", "start"});
  Git({"switch", "-q", "-c", "feature"});
  std::ofstream(workspace_ / "f.txt") << "feature\n";
  Git({"add", "-A"});
  Git({"commit", "-q", "-m", "feature"});
  Git({"switch", "-q", "main"});
  // Changes of the same size and an older time, so that git must read the files to compare them.
  const auto yesterday = fs::file_time_type::clock::now() - 24h;
  for (const fs::path& path : {workspace_ / "a.txt", workspace_ / "lib" / "n.txt"}) {
    std::ofstream(path) << "two\n";
    fs::last_write_time(path, yesterday);
  }
  std::ofstream(workspace_ / "u.txt") << "new\n";
  fs::remove_all(markers);
  fs::create_directories(markers);
  const auto ran = [&markers] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(markers)) names.push_back(entry.path().filename().string());
    return names;
  };

  testsupport::HttpResponse status = Call("GET", "/api/project-status?workspace_path=" + workspace_.string());
  ASSERT_EQ(status.status, 200) << status.body;
  const base::Json state = base::ParseJson(status.body).value_or(base::Json());
  std::vector<std::string> listed;
  for (const base::Json& change : state["git"]["uncommittedChanges"]) {
    listed.push_back(change.value("path", ""));
    if (change.value("path", "") == (workspace_ / "a.txt").string()) {
      EXPECT_NE(change.value("diff", "").find("+two"), std::string::npos) << change.dump();
    }
  }
  EXPECT_EQ(listed, (std::vector<std::string>{(workspace_ / "a.txt").string(), (workspace_ / "u.txt").string()}))
      << status.body;
  EXPECT_EQ(ran(), std::vector<std::string>{}) << "after the status";

  const base::Json commit = {{"workspace_path", workspace_.string()}, {"message", "保存"}};
  testsupport::HttpResponse committed = Call("POST", "/api/project-git/commit", commit.dump());
  ASSERT_EQ(committed.status, 200) << committed.body;
  EXPECT_EQ(Git({"log", "-1", "--format=%s"}), "保存\n");
  EXPECT_EQ(Git({"show", "HEAD:a.txt"}), "two\n");
  EXPECT_EQ(Git({"show", "HEAD:u.txt"}), "new\n");
  EXPECT_EQ(ran(), std::vector<std::string>{}) << "after the commit";

  // A working tree the repository names elsewhere: the switch still writes into the workspace only.
  const fs::path elsewhere = home_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  Git({"config", "core.worktree", elsewhere.string()});
  const base::Json to_feature = {{"workspace_path", workspace_.string()}, {"branch", "feature"}};
  testsupport::HttpResponse switched = Call("POST", "/api/project-git/switch", to_feature.dump());
  ASSERT_EQ(switched.status, 200) << switched.body;
  EXPECT_EQ(base::ParseJson(switched.body).value_or(base::Json())["git"].value("branch", ""), "feature");
  EXPECT_TRUE(fs::exists(workspace_ / "f.txt"));
  EXPECT_FALSE(fs::exists(workspace_ / "u.txt"));
  std::ifstream a(workspace_ / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "one\n");
  EXPECT_EQ(ran(), std::vector<std::string>{}) << "after the switch";
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "the configured working tree was left alone";
}

TEST_F(SandboxProgram, WebFetchOfAnIPv4MappedLoopbackAddressAsksFirst) {
  std::atomic<int> fetched = 0;
  auto page = testsupport::LoopbackServer::Start([&fetched](httpserver::Request&, httpserver::ResponseWriter& w) {
    ++fetched;
    (void)w.Write("inside");
  });
  ASSERT_TRUE(page);
  const std::string port = (*page)->Addr().substr((*page)->Addr().rfind(':') + 1);
  const std::string call = base::Json{{"url", "http://[::ffff:127.0.0.1]:" + port + "/"}}.dump();
  model_->Enqueue(OpenAIScript().ToolCall(0, "call_fetch", "web_fetch", call).Finish("tool_calls").Done());
  const std::string run = Send("default");
  const base::Json waiting = PendingPermission();
  ASSERT_TRUE(waiting.is_object()) << running_->Output();
  EXPECT_EQ(waiting["request"]["resources"], (base::Json::array({{{"kind", "network"}, {"domain", "::ffff:127.0.0.1"}}})));
  EXPECT_EQ(fetched, 0) << "nothing was fetched before the answer";
  model_->Enqueue(OpenAIScript::TextAnswer("算了"));
  EXPECT_EQ(Call("POST", "/api/permissions/" + waiting["request"]["id"].get<std::string>() + "/reject").status, 200);
  EXPECT_EQ(RunEnds(run), "completed") << running_->Output();
  EXPECT_EQ(fetched, 0);
}

TEST_F(SandboxProgram, AHostThatIsAListIsRefused) {
  auto conn = testsupport::RawHttpConn::Dial(Addr());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Send("GET /api/settings/proxy HTTP/1.1\r\nHost: " + Addr() +
                         ", evil.example\r\nConnection: close\r\n\r\n"));
  auto refused = conn->ReadResponse();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, "{\"error\":\"host not allowed\"}\n");
  EXPECT_EQ(Call("GET", "/api/settings/proxy").status, 200);
}

}  // namespace
}  // namespace velmar
