// The project terminal over a real loopback socket through Server::Routes, with real shells
// (/bin/sh, and bash where a test needs it) in temporary workspaces.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/base/utf8.h"
#include "tests/support/http_client.h"
#include "tests/support/proc_table.h"

namespace velmar::projectview {
namespace {

using namespace std::chrono_literals;
using assembly::testing::Answer;
using testsupport::ProcessGroupMembers;
using assembly::testing::WriteFile;

constexpr std::string_view kRun = "/api/project-terminal/run";
constexpr std::string_view kStream = "/api/project-terminal/stream";
const std::string kTimeoutNotice = "\n命令执行超过 60 秒，已终止。";
const std::string kLeftNotice = "\n当前目录已离开项目工作目录，已回到项目根目录。";

// The lines of a stream, each one JSON object.
std::vector<base::Json> Lines(const std::string& body) {
  std::vector<base::Json> lines;
  size_t start = 0;
  for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
    auto line = base::ParseJson(std::string_view(body).substr(start, end - start));
    EXPECT_TRUE(line) << body.substr(start, end - start);
    if (line) lines.push_back(std::move(*line));
  }
  EXPECT_EQ(start, body.size()) << "the stream ends with a whole line";
  return lines;
}

// The text of every "output" line, in order.
std::vector<std::string> OutputPieces(const std::vector<base::Json>& lines) {
  std::vector<std::string> pieces;
  for (const base::Json& line : lines) {
    if (line["type"] == "output") pieces.push_back(line["output"].get<std::string>());
  }
  return pieces;
}

// The velmar-terminal-*.state files in the temporary folder.
size_t StateFiles() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(assembly::testing::SandboxTempDir())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("velmar-terminal-") && name.ends_with(".state")) ++n;
  }
  return n;
}

class ProjectTerminalTest : public assembly::testing::EndpointTest {
 protected:
  base::Json Body(std::string_view command, std::string_view cwd = "") {
    return base::Json{{"workspace_path", ws_.string()}, {"cwd", cwd}, {"command", command}};
  }
  Answer Run(std::string_view command, std::string_view cwd = "") {
    return Post(std::string(kRun), Body(command, cwd));
  }
  // The answer of the stream endpoint, and its lines.
  Answer Stream(std::string_view command, std::string_view cwd = "") {
    Answer answer = Post(std::string(kStream), Body(command, cwd));
    EXPECT_EQ(StateFiles(), 0u) << "the state file is gone once the stream ended";
    return answer;
  }
  // The "done" line of a stream that ended with one.
  base::Json Done(std::string_view command, std::string_view cwd = "") {
    Answer answer = Stream(command, cwd);
    EXPECT_EQ(answer.status, 200) << answer.body;
    const std::vector<base::Json> lines = Lines(answer.body);
    if (lines.empty() || lines.back()["type"] != "done") {
      ADD_FAILURE() << "no done line: " << answer.body;
      return nullptr;
    }
    return lines.back();
  }
  std::string W(std::string_view rel = "") const { return rel.empty() ? ws_.string() : (ws_ / rel).string(); }
};

TEST_F(ProjectTerminalTest, AChangeOfFolderCarriesOverToTheNextCommand) {
  Answer made = Run("mkdir -p sub && cd sub");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.contentType, "application/json");
  EXPECT_EQ(made.json, (base::Json{{"workspacePath", W()},
                                   {"cwd", "sub"},
                                   {"absoluteCwd", W("sub")},
                                   {"command", "mkdir -p sub && cd sub"},
                                   {"output", ""},
                                   {"exitCode", 0}}));

  Answer pwd = Run("  pwd  ", "sub");
  ASSERT_EQ(pwd.status, 200);
  EXPECT_EQ(pwd.json["output"], W("sub") + "\n");
  EXPECT_EQ(pwd.json["command"], "pwd");
  EXPECT_EQ(pwd.json["cwd"], "sub");

  Answer absolute = Run("cd .. && pwd", W("sub"));
  EXPECT_EQ(absolute.json["output"], W() + "\n");
  EXPECT_EQ(absolute.json["cwd"], ".");
  EXPECT_EQ(absolute.json["absoluteCwd"], W());

  base::Json streamed = Done("cd sub; pwd");
  EXPECT_EQ(streamed, (base::Json{{"type", "done"},
                                  {"workspacePath", W()},
                                  {"cwd", "sub"},
                                  {"absoluteCwd", W("sub")},
                                  {"command", "cd sub; pwd"},
                                  {"output", W("sub") + "\n"},
                                  {"exitCode", 0}}));
}

TEST_F(ProjectTerminalTest, ExitStatusesAndLeavingTheWorkspace) {
  struct Case {
    std::string command;
    int exit_code;
    std::string output;
    std::string cwd = ".";
  };
  std::filesystem::create_directory(ws_ / "sub");
  std::filesystem::create_directory_symlink(work_.path(), ws_ / "out-link");
  const Case cases[] = {
      {"false", 1, ""},
      {"exit 3", 3, ""},
      {"cd sub; exit 3", 3, ""},  // the tail never runs: the starting folder stays
      {"echo out; echo err >&2; (exit 5)", 5, "out\nerr\n"},
      {"cd /", 0, kLeftNotice},
      {"cd / && false", 1, kLeftNotice},
      {"cd out-link && pwd", 0, W("out-link") + "\n" + kLeftNotice},  // a link out leaves too
      // Only the last marker counts: the one the shell prints after the command.
      {"printf '\\n__VELMAR_TERMINAL_CWD__=/etc\\n__VELMAR_TERMINAL_STATUS__=7\\n'; cd sub", 0,
       "\n__VELMAR_TERMINAL_CWD__=/etc\n__VELMAR_TERMINAL_STATUS__=7\n", "sub"},
  };
  for (const Case& c : cases) {
    Answer run = Run(c.command);
    ASSERT_EQ(run.status, 200) << c.command << ": " << run.body;
    EXPECT_EQ(run.json["exitCode"], c.exit_code) << c.command;
    EXPECT_EQ(run.json["output"], c.output) << c.command;
    EXPECT_EQ(run.json["cwd"], c.cwd) << c.command;
    EXPECT_EQ(run.json["absoluteCwd"], W(c.cwd == "." ? "" : c.cwd)) << c.command;

    base::Json done = Done(c.command);
    EXPECT_EQ(done["exitCode"], c.exit_code) << c.command;
    EXPECT_EQ(done["output"], c.output) << c.command;
    EXPECT_EQ(done["cwd"], c.cwd) << c.command;
  }
}

TEST_F(ProjectTerminalTest, RequestsThatAreRefused) {
  WriteFile(ws_ / "file.txt", "x");
  std::filesystem::create_directory(work_.path() / "elsewhere");
  std::filesystem::create_directory_symlink(work_.path() / "elsewhere", ws_ / "out-link");
  const std::string ws = ws_.string();
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {base::EncodeJson(Body("pwd", "../x")), "path must stay inside workspace"},
      {base::EncodeJson(Body("pwd", "out-link")), "path must stay inside workspace"},
      {base::EncodeJson(Body("pwd", "out-link/deeper")), "path must stay inside workspace"},
      {base::EncodeJson(Body("pwd", "/")), "cwd must stay inside workspace"},
      {base::EncodeJson(Body("pwd", ws + "2")), "cwd must stay inside workspace"},
      {base::EncodeJson(Body("pwd", ws + "/out-link")), "cwd must stay inside workspace"},
      {base::EncodeJson(Body("pwd", "file.txt")), "cwd must be a directory"},
      {base::EncodeJson(Body("pwd", "missing")), "stat " + ws + "/missing: no such file or directory"},
      {base::EncodeJson(Body(" \t\n ")), "command is required"},
      {base::EncodeJson(base::Json{{"command", "pwd"}}), "workspace_path is required"},
      {base::EncodeJson(base::Json{{"workspace_path", ws + "/file.txt"}, {"command", "pwd"}}),
       "workspace_path must be a directory"},
      {"", "EOF"},
  };
  for (std::string_view route : {kRun, kStream}) {
    for (const Case& c : cases) {
      Answer refused = Call("POST", std::string(route), c.body);
      EXPECT_EQ(refused.status, 400) << route << " " << c.body;
      EXPECT_EQ(refused.body, base::EncodeJson(base::Json{{"error", c.error}}) + "\n")
          << route << " " << c.body;
    }
    Answer malformed = Call("POST", std::string(route), "{\"command\": 5}");
    EXPECT_EQ(malformed.status, 400) << route;
    EXPECT_FALSE(malformed.Error().empty());

    // The foundation refuses these before anything runs.
    const std::string touch = base::EncodeJson(Body("touch ran"));
    Answer plain = Call("POST", std::string(route), touch, {{"Content-Type", "text/plain"}});
    EXPECT_EQ(plain.status, 415) << route;
    Answer foreign = Call("POST", std::string(route), touch,
                          {{"Content-Type", "application/json"}, {"Origin", "https://evil.example"}});
    EXPECT_EQ(foreign.status, 403) << route;
    EXPECT_FALSE(std::filesystem::exists(ws_ / "ran")) << route;
  }
  EXPECT_EQ(StateFiles(), 0u);
}

TEST_F(ProjectTerminalTest, TheOutputKeepsItsLastBytesOnWholeCharacters) {
  // 37,856 + 262,144 = 300,000 bytes.
  Answer ascii = Run("head -c 37856 /dev/zero | tr '\\0' x; head -c 262144 /dev/zero | tr '\\0' y");
  ASSERT_EQ(ascii.status, 200);
  EXPECT_EQ(ascii.json["output"], std::string(262'144, 'y'));

  // 100,000 times 中 (3 bytes each): the last 262,144 bytes begin with the last byte of one, which
  // is dropped.
  std::string wide;
  for (int i = 0; i < 87'381; ++i) wide += "中";
  const std::string print_wide = "head -c 100000 /dev/zero | tr '\\0' X | sed 's/X/中/g'";
  Answer run = Run(print_wide);
  ASSERT_EQ(run.status, 200);
  EXPECT_EQ(run.json["output"], wide) << "the kept end starts on a whole character";
  base::Json done = Done(print_wide);
  EXPECT_EQ(done["output"], wide);
}

TEST_F(ProjectTerminalTest, StreamPiecesNeverSplitACharacter) {
  // 中 is E4 B8 AD: its first byte arrives alone, the rest a moment later.
  Answer answer =
      Stream("printf 'a\\344'; sleep 0.3; printf '\\270\\255b'; head -c 10000 /dev/zero | tr '\\0' 'z'");
  ASSERT_EQ(answer.status, 200);
  const std::vector<std::string> pieces = OutputPieces(Lines(answer.body));
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), 4096u);
    EXPECT_TRUE(base::utf8::Valid(piece)) << "no piece ends inside a character";
    joined += piece;
  }
  EXPECT_EQ(joined, "a中b" + std::string(10'000, 'z'));
  EXPECT_EQ(pieces.front(), "a") << "what came whole goes out at once";
}

TEST_F(ProjectTerminalTest, TheStreamDeliversOutputAsItIsWritten) {
  auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->SendRequest("POST", kStream, {{"Content-Type", "application/json"}},
                                base::EncodeJson(Body("echo a; sleep 1; echo b"))));
  auto head = conn->ReadHeader();
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Type"), "application/x-ndjson; charset=utf-8");
  EXPECT_EQ(head->Header("Cache-Control"), "no-cache");

  // The first line comes while the command still sleeps, before "b" is printed.
  auto first = conn->ReadChunk(800ms);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(*first, "{\"type\":\"output\",\"output\":\"a\\n\"}\n");
  std::string rest;
  for (;;) {
    auto chunk = conn->ReadChunk();
    ASSERT_TRUE(chunk) << chunk.error().Text();
    if (chunk->empty()) break;
    rest += *chunk;
  }
  const std::vector<base::Json> lines = Lines(rest);
  ASSERT_EQ(lines.size(), 2u) << rest;
  EXPECT_EQ(lines[0], (base::Json{{"type", "output"}, {"output", "b\n"}}));
  EXPECT_EQ(lines[1]["type"], "done");
  EXPECT_EQ(lines[1]["output"], "a\nb\n");
  EXPECT_EQ(StateFiles(), 0u);
}

TEST_F(ProjectTerminalTest, TheShellReportsThroughAStateFileOfItsOwn) {
  Answer answer = Stream("printf '%s' \"$VELMAR_TERMINAL_STATE\"; test -f \"$VELMAR_TERMINAL_STATE\"");
  ASSERT_EQ(answer.status, 200);
  const std::vector<base::Json> lines = Lines(answer.body);
  ASSERT_EQ(lines.size(), 2u) << answer.body;
  const std::filesystem::path state = lines[0]["output"].get<std::string>();
  EXPECT_EQ(state.parent_path(), assembly::testing::SandboxTempDir());
  EXPECT_TRUE(state.filename().string().starts_with("velmar-terminal-"));
  EXPECT_EQ(state.extension(), ".state");
  EXPECT_EQ(lines[1]["exitCode"], 0) << "the file exists while the command runs";
  EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(ProjectTerminalTest, AStreamWhoseShellCannotStartEndsWithOneErrorLine) {
  const std::string missing = W("missing");
  Answer answer = Stream("pwd", missing);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "application/x-ndjson; charset=utf-8");
  EXPECT_EQ(answer.body,
            base::EncodeJson(base::Json{{"type", "error"},
                                        {"output", "chdir " + missing + ": no such file or directory"}}) +
                "\n");

  Answer run = Run("pwd", missing);
  EXPECT_EQ(run.status, 500);
  EXPECT_EQ(run.Error(), "chdir " + missing + ": no such file or directory");
}

// The shell's process ID, printed first by the command.
pid_t LeadingPid(const std::string& output) {
  return static_cast<pid_t>(std::stol(output.substr(0, output.find('\n'))));
}

TEST_F(ProjectTerminalTest, ACommandPastItsTimeOutIsKilledWithItsWholeGroup) {
  ASSERT_NO_FATAL_FAILURE(Serve({.ProjectView = {.TerminalTimeout = 1s}}));
  std::filesystem::create_directory(ws_ / "sub");
  for (const char* command : {"echo $$; sleep 70", "echo $$; sleep 70 & sleep 70"}) {
    Answer run = Run(command, "sub");
    ASSERT_EQ(run.status, 200) << run.body;
    EXPECT_EQ(run.json["exitCode"], 124);
    EXPECT_EQ(run.json["cwd"], "sub");
    EXPECT_EQ(run.json["absoluteCwd"], W("sub"));
    const std::string output = run.json["output"].get<std::string>();
    EXPECT_TRUE(output.ends_with(kTimeoutNotice)) << output;
    const pid_t shell = LeadingPid(output);
    EXPECT_TRUE(assembly::testing::AllGoneSoon(ProcessGroupMembers(shell))) << command << ": no process of the group is left";

    Answer streamed = Stream(command, "sub");
    const std::vector<base::Json> lines = Lines(streamed.body);
    ASSERT_GE(lines.size(), 3u) << streamed.body;
    EXPECT_EQ(lines[lines.size() - 2], (base::Json{{"type", "output"}, {"output", kTimeoutNotice}}));
    const base::Json& done = lines.back();
    EXPECT_EQ(done["type"], "done");
    EXPECT_EQ(done["exitCode"], 124);
    EXPECT_EQ(done["cwd"], "sub");
    const std::string streamed_output = done["output"].get<std::string>();
    EXPECT_TRUE(streamed_output.ends_with(kTimeoutNotice)) << streamed_output;
    EXPECT_TRUE(assembly::testing::AllGoneSoon(ProcessGroupMembers(LeadingPid(streamed_output)))) << command;
  }
}

TEST_F(ProjectTerminalTest, AClientThatGoesAwayEndsTheCommandsGroup) {
  for (std::string_view route : {kRun, kStream}) {
    WriteFile(ws_ / "pid", "");
    auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->SendRequest("POST", route, {{"Content-Type", "application/json"}},
                                  base::EncodeJson(Body("echo $$ > pid; sleep 70 & sleep 70"))));
    pid_t shell = 0;
    for (int i = 0; i < 500 && shell == 0; ++i) {
      const std::string text = testsupport::ReadFile((ws_ / "pid").string());
      if (text.ends_with('\n')) shell = LeadingPid(text);
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(shell, 0) << route;
    EXPECT_FALSE(ProcessGroupMembers(shell).empty());
    conn->Close();
    EXPECT_TRUE(assembly::testing::AllGoneSoon(ProcessGroupMembers(shell))) << route << ": the group ends with the request";
  }
}

}  // namespace
}  // namespace velmar::projectview
