// The bash tool against the real /bin/bash and, in "default" mode, the real bubblewrap.
#include "internal/tools/shell/bash_tool.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/platform/process.h"
#include "internal/toolapi/toolapi_test_util.h"
#include "internal/tools/shell/limited_output_capture.h"
#include "internal/tools/shell/shell_sandbox.h"
#include "tests/support/proc_table.h"
#include "tests/support/scoped_env.h"

namespace velmar::tools::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProcessRunning;
using testsupport::ScopedEnvVar;
using toolapi::testing::ExpectContent;
using toolapi::testing::ExpectError;
using toolapi::testing::ExpectPermissionRequest;
using toolapi::testing::FilesystemResource;
using toolapi::testing::ReadFile;
using toolapi::testing::Sandbox;

// SIGKILL lands asynchronously: give the kernel a moment to finish the killed processes.
bool GroupGoneSoon(pid_t group) {
  return testsupport::EventuallyTrue([group] { return testsupport::ProcessGroupMembers(group).empty(); });
}

// Why bubblewrap cannot run on this machine (user namespaces refused, no bwrap), or nullopt.
std::optional<std::string> BubblewrapUnusable() {
  auto bwrap = bubblewrapPath();
  if (!bwrap) return bwrap.error().Text();
  platform::BoundedCapture out(4096);
  auto ran = platform::RunProcess(
      {}, {.program = *bwrap,
           .args = {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--unshare-pid",
                    "--unshare-net", "--cap-drop", "ALL", "--", "/bin/true"},
           .stdout_sink = &out,
           .stderr_to_stdout = true});
  if (!ran) return ran.error().Text();
  if (!ran->Success()) return "bwrap " + ran->Describe() + ": " + out.Text();
  return std::nullopt;
}

#define REQUIRE_BUBBLEWRAP()                                                               \
  if (auto why = BubblewrapUnusable()) GTEST_SKIP() << "bubblewrap cannot run here: " << *why

// A TCP listener of the test on 127.0.0.1; the kernel completes connections to it.
class LoopbackListener {
 public:
  LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

class BashToolTest : public ::testing::Test {
 protected:
  base::Result<domain::ToolResult> Bash(std::string command,
                                        std::string_view mode = toolapi::kToolPermissionFullAccess,
                                        std::optional<int> timeout = std::nullopt) const {
    return BashTool().Execute({}, Call(std::move(command), mode, timeout));
  }
  toolapi::Execution Call(std::string command, std::string_view mode = toolapi::kToolPermissionFullAccess,
                          std::optional<int> timeout = std::nullopt) const {
    base::AnyJson arguments = {{"command", std::move(command)}};
    if (timeout) arguments["timeout"] = *timeout;
    return box_.Call("bash", arguments, mode);
  }

  Sandbox box_;
  // The login shell reads the profile of a home of its own, and spill files land in the test's
  // folder, so nothing of the real home or temporary folder is touched.
  ScopedEnvVar home_{"HOME", box_.Folder("home").c_str()};
  ScopedEnvVar tmpdir_{"TMPDIR", box_.Folder("tmp").c_str()};
};

TEST_F(BashToolTest, AnswersWithOutputAndExitStatus) {
  const struct {
    const char* command;
    const char* content;
    bool is_error;
  } cases[] = {
      {"echo ok", "ok\n", false},
      {"echo out; echo err >&2; echo more", "out\nerr\nmore\n", false},
      {"printf hi; exit 2", "hi", true},
      {"exit 3", "exit status 3", true},
      {"echo '  '; exit 4", "exit status 4", true},
      {"kill -9 $$", "signal: killed", true},
      {"pwd", "", false},
  };
  for (const auto& c : cases) {
    const std::string want = std::string(c.command) == "pwd" ? box_.Workspace() + "\n" : c.content;
    EXPECT_EQ(ExpectContent(Bash(c.command), c.is_error), want) << c.command;
  }
}

TEST_F(BashToolTest, ATimeOutKillsTheWholeGroup) {
  const auto started = std::chrono::steady_clock::now();
  const std::string content =
      ExpectContent(Bash("echo $$; sleep 30 & sleep 30", toolapi::kToolPermissionFullAccess, 1), true);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_TRUE(content.ends_with("\n\n\n[命令执行超时: 1s]")) << content;
  const pid_t group = std::stoi(content);
  EXPECT_TRUE(GroupGoneSoon(group)) << "a process of the group outlived the time-out";

  EXPECT_EQ(ExpectContent(Bash("sleep 30", toolapi::kToolPermissionFullAccess, 0), true),
            "\n\n[命令执行超时: 0s]");
  EXPECT_EQ(ExpectContent(Bash("sleep 30", toolapi::kToolPermissionFullAccess, -5), true),
            "\n\n[命令执行超时: -5s]");
}

TEST_F(BashToolTest, ABackgroundProcessDoesNotHoldTheCall) {
  EXPECT_EQ(ExpectContent(Bash("(sleep 30 & echo $! > bg.pid); echo done")), "done\n");
  const pid_t background = std::stoi(ReadFile(box_.InWorkspace("bg.pid")));
  EXPECT_TRUE(ProcessRunning(background)) << "the call returned while the sleep still runs";
  ::kill(background, SIGKILL);
}

TEST_F(BashToolTest, ACancelledCallKillsTheCommand) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 200ms);
  EXPECT_EQ(ExpectContent(BashTool().Execute(ctx, Call("sleep 30")), true), "signal: killed");

  cancel();
  EXPECT_EQ(ExpectError(BashTool().Execute(ctx, Call("echo never"))), "context deadline exceeded");
}

TEST_F(BashToolTest, LargeOutputSpillsToAPrivateFile) {
  EXPECT_EQ(ExpectContent(Bash("head -c 65536 /dev/zero | tr '\\0' x")), std::string(65536, 'x'));

  const std::string content = ExpectContent(Bash("head -c 65536 /dev/zero | tr '\\0' x; printf y"));
  const std::string opening = "命令输出过大，仅显示前 32768 bytes 和后 32768 bytes；完整输出已保存到: ";
  ASSERT_TRUE(content.starts_with(opening)) << content.substr(0, 200);
  const std::string path = content.substr(opening.size(), content.find('\n') - opening.size());
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(box_.Path("tmp")));
  EXPECT_EQ(content.substr(content.find('\n')),
            "\n\n[输出开头]\n" + std::string(32768, 'x') + "\n\n[中间输出已省略]\n\n[输出结尾]\n" + std::string(32767, 'x') +
                "y\n\n[原始输出大小 65537 bytes]");
  EXPECT_EQ(ReadFile(path), std::string(65536, 'x') + "y");
  EXPECT_EQ(testsupport::FileMode(path), 0600u);
}

// A command that prints without end until its time-out fills no disk: the spill file stops at its
// bound and says where the output was cut.
TEST_F(BashToolTest, EndlessOutputLeavesABoundedSpill) {
  const std::string content = ExpectContent(Bash("yes", toolapi::kToolPermissionFullAccess, 10), true);
  const std::string opening = "命令输出过大，仅显示前 32768 bytes 和后 32768 bytes；完整输出已保存到: ";
  ASSERT_TRUE(content.starts_with(opening)) << content.substr(0, 200);
  const std::string path = content.substr(opening.size(), content.find('\n') - opening.size());
  EXPECT_TRUE(content.ends_with("\n\n[命令执行超时: 10s]")) << content.substr(content.size() - 100);
  const std::string size_line = "[原始输出大小 ";
  const size_t at = content.rfind(size_line);
  ASSERT_NE(at, std::string::npos);
  const uint64_t total = std::stoull(content.substr(at + size_line.size()));
  if (total <= kShellSpillLimit) GTEST_SKIP() << "yes printed only " << total << " bytes here";
  ASSERT_EQ(fs::file_size(path), kShellSpillLimit);
  std::ifstream spill(path, std::ios::binary);
  spill.seekg(static_cast<std::streamoff>(kShellSpillLimit - kSpillCutLine.size()));
  std::string last(kSpillCutLine.size(), '\0');
  spill.read(last.data(), static_cast<std::streamsize>(last.size()));
  EXPECT_EQ(last, kSpillCutLine);
  fs::remove(path);
}

TEST_F(BashToolTest, CommandsSeeTheProxySettings) {
  toolapi::Execution call = Call("env");
  call.Proxy = {.HTTP = "http://proxy.test:3128", .NoProxy = {"a", "b"}};
  const std::string env = "\n" + ExpectContent(BashTool().Execute({}, call));
  for (const char* line : {"\nHTTP_PROXY=http://proxy.test:3128\n", "\nhttp_proxy=http://proxy.test:3128\n",
                           "\nNO_PROXY=a,b\n", "\nno_proxy=a,b\n", "\nPATH="}) {
    EXPECT_NE(env.find(line), std::string::npos) << line;
  }
}

TEST_F(BashToolTest, RunsOnlyInAUsableWorkspace) {
  toolapi::Execution gone = Call("echo never");
  gone.WorkspacePath = box_.Path("missing");
  EXPECT_TRUE(ExpectError(BashTool().Execute({}, gone)).starts_with("解析授权项目目录失败: "));
}

TEST_F(BashToolTest, DefaultModeRunsInsideTheSandbox) {
  REQUIRE_BUBBLEWRAP();
  const std::string outside = box_.Folder("outside");
  LoopbackListener listener;
  const std::string write_outside = "echo x > " + outside + "/f.txt";
  const std::string connect = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.Port()) + " && echo connected";

  EXPECT_EQ(ExpectContent(Bash("echo hi > a.txt && cat a.txt", toolapi::kToolPermissionDefault)), "hi\n");
  EXPECT_EQ(ReadFile(box_.InWorkspace("a.txt")), "hi\n");
  ExpectContent(Bash(write_outside, toolapi::kToolPermissionDefault), true);
  EXPECT_TRUE(fs::is_empty(outside)) << "the folder outside is unchanged";
  EXPECT_EQ(ExpectContent(Bash(connect, toolapi::kToolPermissionDefault), true).find("connected\n"),
            std::string::npos);
  ExpectContent(Bash("touch /etc/velmar-sandbox-test", toolapi::kToolPermissionDefault), true);
  EXPECT_FALSE(fs::exists("/etc/velmar-sandbox-test"));

  // Asked for and approved, both work.
  for (const std::string& command : {write_outside, connect}) {
    toolapi::Execution call = Call(command + "; echo ok", toolapi::kToolPermissionDefault);
    call.Call.Arguments["requested_permissions"] = base::AnyJson{
        {"filesystem", {{{"path", outside}, {"access", "write"}}}}, {"network", {"*"}}};
    const toolapi::PermissionRequiredError request = ExpectPermissionRequest(BashTool().Execute({}, call));
    EXPECT_EQ(request.Resources, (std::vector{FilesystemResource(outside, "write"),
                                              domain::PermissionResource{.Kind = "network", .Domain = "*"}}));
    EXPECT_EQ(request.Justification, "运行命令需要访问当前沙箱边界之外的资源");
    call.PermissionGrants = request.Resources;
    EXPECT_TRUE(ExpectContent(BashTool().Execute({}, call)).ends_with("ok\n")) << command;
  }
  EXPECT_EQ(ReadFile(outside + "/f.txt"), "x\n");
}

// Secrets of the user and of the program stay out of a sandboxed command's sight, while the
// workspace, even one inside a hidden folder, stays usable; full access sees everything.
TEST_F(BashToolTest, DefaultModeHidesThePlacesThatHoldSecrets) {
  REQUIRE_BUBBLEWRAP();
  const std::string settings = box_.Folder("home/.velmar");
  box_.Write("home/.velmar/config.yaml", "apiKey: canary-config\n");
  box_.Write("home/.velmar/credentials.json", "{\"k\":\"canary-credentials\"}\n");
  box_.Write("home/.velmar/workspaces/state.db", "canary-database");
  box_.Write("home/.ssh/id_ed25519", "canary-ssh\n");
  box_.Write("home/.netrc", "machine x password canary-netrc\n");
  box_.Write("home/.config/gh/hosts.yml", "oauth_token: canary-gh\n");
  // Nobody listed these: the home folder is hidden as a whole.
  box_.Write("home/.codex/auth.json", "{\"token\":\"canary-codex\"}\n");
  box_.Write("home/.gitconfig", "[url \"https://x:canary-gitconfig@example.com/\"]\n");
  box_.Write("home/.bash_history", "export TOKEN=canary-history\n");
  box_.Write("elsewhere/settings/config.yaml", "apiKey: canary-moved-config\n");
  box_.Write("elsewhere/state/state.db", "canary-moved-state");
  box_.Write("runtime/bus", "canary-runtime\n");
  box_.Write("w/inside.db", "canary-listed-file");
  const ProgramPrivatePaths program = {.SettingsFolder = settings,
                                       .StateFolder = settings + "/workspaces",
                                       .Files = {settings + "/credentials.json", box_.InWorkspace("inside.db")}};
  ScopedEnvVar runtime("XDG_RUNTIME_DIR", box_.Path("runtime").c_str());
  ScopedEnvVar openai("OPENAI_API_KEY", "canary-openai");
  ScopedEnvVar velmar("VELMAR_API_KEY", "canary-velmar");
  ScopedEnvVar tts("VELMAR_TTS_API_KEY", "canary-tts");
  ScopedEnvVar otlp("OTEL_EXPORTER_OTLP_HEADERS", "authorization=canary-otlp");
  ScopedEnvVar other("SOME_SERVICE_TOKEN", "canary-service");
  const std::string home = box_.Path("home");
  const std::string peek = "cat " + settings + "/config.yaml " + settings + "/credentials.json " + settings +
                           "/workspaces/state.db " + home + "/.ssh/id_ed25519 " + home + "/.netrc " + home +
                           "/.config/gh/hosts.yml ~/.codex/auth.json ~/.gitconfig ~/.bash_history " +
                           box_.Path("runtime") + "/bus inside.db; env";
  const char* canaries[] = {"canary-config",  "canary-credentials", "canary-database",    "canary-ssh",
                            "canary-netrc",   "canary-gh",          "canary-codex",       "canary-gitconfig",
                            "canary-history", "canary-runtime",     "canary-listed-file", "canary-openai",
                            "canary-velmar",  "canary-tts",         "canary-otlp",        "canary-service"};

  const std::string hidden =
      ExpectContent(BashTool(program).Execute({}, Call(peek, toolapi::kToolPermissionDefault)));
  for (const char* canary : canaries) EXPECT_EQ(hidden.find(canary), std::string::npos) << canary << "\n" << hidden;
  for (const std::string& line :
       {std::string("\nPATH="), "\nHOME=" + home + "\n", std::string("\nTMPDIR=/tmp\n")}) {
    EXPECT_NE(hidden.find(line), std::string::npos) << line << " is among the variables a command needs";
  }
  const std::string full = ExpectContent(BashTool(program).Execute({}, Call(peek)));
  for (const char* canary : canaries) EXPECT_NE(full.find(canary), std::string::npos) << canary;

  // The program's own folders stay hidden where the settings file or the environment moved them.
  const std::string elsewhere = box_.Path("elsewhere");
  const ProgramPrivatePaths moved = {.SettingsFolder = elsewhere + "/settings",
                                     .StateFolder = elsewhere + "/state"};
  const std::string moved_peek =
      "cat " + elsewhere + "/settings/config.yaml " + elsewhere + "/state/state.db";
  const std::string moved_out =
      ExpectContent(BashTool(moved).Execute({}, Call(moved_peek, toolapi::kToolPermissionDefault)), true);
  for (const char* canary : {"canary-moved-config", "canary-moved-state"}) {
    EXPECT_EQ(moved_out.find(canary), std::string::npos) << canary << "\n" << moved_out;
  }

  // A workspace inside the hidden state folder is bound over it and works as any other.
  toolapi::Execution inner = Call("ls; echo built > out.txt && cat out.txt; ls ..", toolapi::kToolPermissionDefault);
  inner.WorkspacePath = box_.Folder("home/.velmar/workspaces/team-1");
  box_.Write("home/.velmar/workspaces/team-1/src.c", "int main(){}");
  EXPECT_EQ(ExpectContent(BashTool(program).Execute({}, inner)), "src.c\nbuilt\nteam-1\n");

  // What the user approved to read is shown again.
  toolapi::Execution granted = Call("cat " + home + "/.ssh/id_ed25519", toolapi::kToolPermissionDefault);
  granted.PermissionGrants = {FilesystemResource(home + "/.ssh", "read", true)};
  EXPECT_EQ(ExpectContent(BashTool(program).Execute({}, granted)), "canary-ssh\n");
}

// The user's own compilers and tools, installed in the home folder, run from there, found on the
// search path the program was started with; nothing else of the home folder is there.
TEST_F(BashToolTest, DefaultModeShowsTheHomeFoldersToolchainsReadOnly) {
  REQUIRE_BUBBLEWRAP();
  const std::string home = box_.Path("home");
  box_.Write("home/.local/bin/hello-tool", "#!/bin/sh\necho \"hello from $(dirname \"$0\")\"\n");
  fs::permissions(home + "/.local/bin/hello-tool", fs::perms::owner_all);
  box_.Write("toolchains/cargo/bin/cargo-tool", "#!/bin/sh\necho cargo here\n");
  fs::permissions(box_.Path("toolchains/cargo/bin/cargo-tool"), fs::perms::owner_all);
  fs::create_symlink(box_.Path("toolchains/cargo"), home + "/.cargo");
  box_.Write("home/.cargo/credentials.toml", "token = \"canary-cargo\"\n");
  box_.Write("home/.profile", "export PROFILE_KEY=canary-profile\n");
  ScopedEnvVar path("PATH", (home + "/.local/bin:" + home + "/.cargo/bin:" + std::getenv("PATH")).c_str());

  const std::string command =
      "hello-tool; cargo-tool; cd && ls -A . .cargo; cat .cargo/credentials.toml; echo \"[$PROFILE_KEY]\"; "
      "touch .local/bin/planted";
  EXPECT_EQ(ExpectContent(Bash(command, toolapi::kToolPermissionDefault), true),
            "hello from " + home +
                "/.local/bin\n"
                "cargo here\n"
                ".:\n.cargo\n.local\n\n.cargo:\nbin\n"
                "cat: .cargo/credentials.toml: No such file or directory\n"
                "[]\n"
                "touch: cannot touch '.local/bin/planted': Read-only file system\n");
  EXPECT_FALSE(fs::exists(home + "/.local/bin/planted"));
  EXPECT_EQ(ExpectContent(Bash("echo \"[$PROFILE_KEY]\"")), "[canary-profile]\n")
      << "full access reads the profile";
}

// Every sandboxed command has the process and file size bounds, hard and soft, so that it cannot
// raise them (the e2e test drives a fork loop into the first); full access keeps the program's own.
TEST_F(BashToolTest, DefaultModeBoundsProcessesAndFileSizes) {
  REQUIRE_BUBBLEWRAP();
  const std::string limits = "ulimit -Hu; ulimit -Su; ulimit -Hf; ulimit -Sf";
  const std::string processes = std::to_string(kSandboxProcessLimit) + "\n";
  const std::string blocks = std::to_string(kSandboxFileSizeLimit / 1024) + "\n";  // bash counts 1024 bytes
  const std::string bounded = processes + processes + blocks + blocks;
  EXPECT_EQ(ExpectContent(Bash(limits, toolapi::kToolPermissionDefault)), bounded);
  ExpectContent(Bash("ulimit -u 5000", toolapi::kToolPermissionDefault), true);
  EXPECT_NE(ExpectContent(Bash(limits)), bounded);
}

// The repository's configuration and hooks, which git runs outside the sandbox for the project
// view, cannot be changed, replaced or planted from inside it; the rest of git works.
TEST_F(BashToolTest, DefaultModeKeepsTheRepositorysConfigAndHooksReadOnly) {
  REQUIRE_BUBBLEWRAP();
  const std::string git_setup = "git init -q . && rm -rf .git/hooks";
  ASSERT_TRUE(ExpectContent(Bash(git_setup + " && echo ok")).ends_with("ok\n"));
  const std::string config = ReadFile(box_.InWorkspace(".git/config"));

  for (const char* attempt :
       {"echo x > .git/config", "printf '[core]\\n\\tfsmonitor = touch /tmp/x\\n' >> .git/config",
        "git config core.fsmonitor 'touch pwned'", "mkdir -p .git/hooks && echo x > .git/hooks/pre-commit",
        "mv .git .git-old", "rm .git/config", "mv .git/hooks .git/hooks-old"}) {
    ExpectContent(Bash(attempt, toolapi::kToolPermissionDefault), true);
    EXPECT_EQ(ReadFile(box_.InWorkspace(".git/config")), config) << attempt;
    EXPECT_TRUE(fs::is_directory(box_.InWorkspace(".git/hooks"))) << "an empty hooks folder was made first";
    EXPECT_TRUE(fs::is_empty(box_.InWorkspace(".git/hooks"))) << attempt;
  }
  EXPECT_FALSE(fs::exists(box_.InWorkspace(".git-old")));
  const std::string commit =
      "echo a > a.txt && git add a.txt && git -c user.name=t -c user.email=t@example.com commit -qm one && git log "
      "--format=%s";
  EXPECT_EQ(ExpectContent(Bash(commit, toolapi::kToolPermissionDefault)), "one\n");

  // An approved write of the configuration goes through.
  toolapi::Execution granted = Call("echo '# mine' >> .git/config && echo ok", toolapi::kToolPermissionDefault);
  granted.PermissionGrants = {FilesystemResource(box_.InWorkspace(".git/config"), "write")};
  EXPECT_EQ(ExpectContent(BashTool().Execute({}, granted)), "ok\n");
  EXPECT_EQ(ReadFile(box_.InWorkspace(".git/config")), config + "# mine\n");
}

TEST_F(BashToolTest, DefaultModeWithoutBubblewrapRefusesBeforeAsking) {
  {
    ScopedEnvVar path("PATH", box_.Folder("empty-bin").c_str());
    toolapi::Execution call = Call("echo never", toolapi::kToolPermissionDefault);
    call.Call.Arguments["requested_permissions"] = base::AnyJson{{"network", {"*"}}};
    auto refused = BashTool().Execute({}, call);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), kBubblewrapMissing);
    EXPECT_FALSE(toolapi::RequiredPermissions(refused.error())) << "the user is not asked";
    EXPECT_FALSE(fs::exists(box_.InWorkspace("never")));
  }
  EXPECT_EQ(ExpectContent(Bash("echo full")), "full\n") << "full access needs no bubblewrap";
}

}  // namespace
}  // namespace velmar::tools::shell
