#include "internal/projectview/project_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/process.h"
#include "internal/projectview/terminal_output.h"
#include "internal/projectview/terminal_paths.h"

namespace velmar::projectview {

constexpr auto JsonFields(std::type_identity<ProjectTerminalResult>) {
  using R = ProjectTerminalResult;
  using base::JsonField;
  return std::tuple{JsonField("workspacePath", &R::WorkspacePath),
                    JsonField("cwd", &R::Cwd),
                    JsonField("absoluteCwd", &R::AbsoluteCwd),
                    JsonField("command", &R::Command),
                    JsonField("output", &R::Output),
                    JsonField("exitCode", &R::ExitCode)};
}

namespace {

constexpr std::string_view kCwdMarker = "\n__VELMAR_TERMINAL_CWD__=";
constexpr std::string_view kStatusPrefix = "__VELMAR_TERMINAL_STATUS__=";
// What is captured of a command's output: more than a result keeps, with room for the marker lines
// at the end of a run's output (they carry the final folder, a path of at most a few kilobytes),
// and so that the cut to the result's end is made where the first character kept can be seen whole.
constexpr size_t kCaptureLimit = kTerminalOutputLimit + 64 * 1024;

// After the command, the shell prints where it ended and with which status, after a line break
// of its own so that the marker starts a line even when the output did not end with one.
std::string RunScript(std::string_view command) {
  return std::string(command) +
         "\nterminal_status=$?\n"
         "printf '\n__VELMAR_TERMINAL_CWD__=%s\\n__VELMAR_TERMINAL_STATUS__=%s\\n' "
         "\"$PWD\" \"$terminal_status\"\n";
}

// The streamed command reports the same in its state file instead, leaving the output as it was.
std::string StreamScript(std::string_view command) {
  return std::string(command) +
         "\nterminal_status=$?\n"
         "printf '%s\\n%s\\n' \"$PWD\" \"$terminal_status\" > \"$VELMAR_TERMINAL_STATE\"\n"
         "exit \"$terminal_status\"\n";
}

// A decimal integer with an optional sign, the whole text; nothing otherwise.
std::optional<int> ParseDecimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int value = 0;
  const char* const last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value);
  if (text.empty() || ec != std::errc() || end != last) return std::nullopt;
  return value;
}

// The shell with the script, in the starting folder. PWD names that folder as the request gave it,
// so that the shell reports the folders it passes through by the workspace's own path even where
// a symbolic link leads there.
base::Result<platform::ProcessExit> RunShell(const base::Context& ctx, const ProjectTerminalCommand& command,
                                             const std::string& script, std::vector<std::string> env,
                                             platform::OutputSink* output) {
  env.push_back("PWD=" + command.Folder.Abs);
  return platform::RunProcess(ctx, {.program = "/bin/sh",
                                    .args = {"-lc", script},
                                    .dir = command.Folder.Abs,
                                    .env = platform::EnvironmentWith(env),
                                    .stdout_sink = output,
                                    .stderr_to_stdout = true,
                                    .timeout = command.Timeout});
}

// The shell's own report gives way to how it ended when it ended without one (an "exit" in the
// command, a kill): the process's exit status, -1 after a signal.
TerminalEnd Reconcile(TerminalEnd reported, const platform::ProcessExit& exit,
                      const std::string& start_folder) {
  if (exit.Success() || reported.Status != 0) return reported;
  return {start_folder, exit.exit_code};
}

ProjectTerminalResult StartResult(const ProjectTerminalCommand& command) {
  return {.WorkspacePath = command.Workspace,
          .Cwd = command.Folder.Rel,
          .AbsoluteCwd = command.Folder.Abs,
          .Command = command.Command};
}

// Puts the final folder into the result; a folder outside the workspace is replaced by the
// workspace, and the notice saying so is returned.
std::optional<std::string_view> SettleFolder(ProjectTerminalResult& result, const std::string& folder) {
  auto inside = terminalFinalDirectory(result.WorkspacePath, folder);
  if (!inside) {
    result.Cwd = ".";
    result.AbsoluteCwd = result.WorkspacePath;
    return kTerminalLeftWorkspaceNotice;
  }
  result.Cwd = std::move(inside->Rel);
  result.AbsoluteCwd = std::move(inside->Abs);
  return std::nullopt;
}

// The newline-delimited JSON lines of a stream, each flushed as soon as written.
class TerminalLines {
 public:
  explicit TerminalLines(httpserver::ResponseWriter& w) : w_(w) {}

  base::Status Output(std::string_view text) {
    return Write({{"type", "output"}, {"output", std::string(text)}});
  }
  void Error(const base::Error& err) { (void)Write({{"type", "error"}, {"output", err.Text()}}); }
  void Done(const ProjectTerminalResult& result) {
    base::Json line{{"type", "done"}};
    base::Json fields = base::ToJson(result);
    for (auto& [key, value] : fields.items()) line[key] = std::move(value);
    (void)Write(line);
  }

 private:
  base::Status Write(const base::Json& line) {
    VELMAR_TRY(w_.Write(base::EncodeJson(line) + "\n"));
    w_.Flush();
    return base::Ok();
  }

  httpserver::ResponseWriter& w_;
};

// The output of a streamed command: passed on in pieces as it arrives, and its end kept for the
// result.
class TerminalStreamSink final : public platform::OutputSink {
 public:
  explicit TerminalStreamSink(TerminalLines& lines) : lines_(lines) {}

  base::Status Write(std::string_view chunk) override {
    (void)kept_.Write(chunk);
    for (const std::string& piece : pieces_.Add(chunk)) VELMAR_TRY(lines_.Output(piece));
    return base::Ok();
  }
  // Passes on what was held back for a character that never finished.
  void Finish() {
    if (const std::string rest = pieces_.Finish(); !rest.empty()) (void)lines_.Output(rest);
  }
  std::string_view Kept() const { return kept_.Text(); }

 private:
  TerminalLines& lines_;
  TerminalPieces pieces_;
  platform::TailCapture kept_{kCaptureLimit};
};

// A new empty file of our own in the temporary folder, removed when this goes away.
class TerminalStateFile {
 public:
  static base::Result<TerminalStateFile> Create() {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return base::Fail("temporary folder: " + ec.message());
    std::string path = (dir / "velmar-terminal-XXXXXX.state").string();
    const int fd = ::mkostemps(path.data(), 6, O_CLOEXEC);
    if (fd < 0) return base::Fail(base::OSError("open", path, errno));
    ::close(fd);
    return TerminalStateFile(std::move(path));
  }
  TerminalStateFile(TerminalStateFile&& other) noexcept : path_(std::exchange(other.path_, "")) {}
  TerminalStateFile& operator=(TerminalStateFile&&) = delete;
  ~TerminalStateFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  const std::string& Path() const { return path_; }

 private:
  explicit TerminalStateFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace

ParsedTerminalOutput parseProjectTerminalOutput(std::string_view output, const std::string& start_folder) {
  const size_t marker = output.rfind(kCwdMarker);
  if (marker == std::string_view::npos) return {std::string(output), {start_folder, 0}};
  std::string_view rest = output.substr(marker + kCwdMarker.size());
  const size_t folder_end = rest.find('\n');
  TerminalEnd end{std::string(base::TrimSpace(rest.substr(0, folder_end))), 0};
  if (folder_end != std::string_view::npos) {
    rest.remove_prefix(folder_end + 1);
    std::string_view status = base::TrimSpace(rest.substr(0, rest.find('\n')));
    if (status.starts_with(kStatusPrefix)) status.remove_prefix(kStatusPrefix.size());
    end.Status = ParseDecimal(status).value_or(0);
  }
  return {std::string(output.substr(0, marker)), std::move(end)};
}

TerminalEnd readProjectTerminalState(const std::string& state_file, const std::string& start_folder) {
  TerminalEnd end{start_folder, 0};
  auto text = platform::ReadFileIfExists(state_file);
  if (!text || !*text) return end;
  const std::string_view trimmed = base::TrimSpace(**text);
  const size_t line_end = trimmed.find('\n');
  if (const std::string_view folder = base::TrimSpace(trimmed.substr(0, line_end)); !folder.empty()) {
    end.Folder = std::string(folder);
  }
  if (line_end != std::string_view::npos) {
    const std::string_view rest = trimmed.substr(line_end + 1);
    end.Status = ParseDecimal(base::TrimSpace(rest.substr(0, rest.find('\n')))).value_or(0);
  }
  return end;
}

std::string encodeProjectTerminalResult(const ProjectTerminalResult& result) {
  return base::EncodeJson(base::ToJson(result));
}

base::Result<ProjectTerminalResult> runProjectTerminalCommand(const base::Context& ctx,
                                                              const ProjectTerminalCommand& command) {
  platform::TailCapture captured(kCaptureLimit);
  VELMAR_ASSIGN_OR_RETURN(const platform::ProcessExit exit,
                          RunShell(ctx, command, RunScript(command.Command), {}, &captured));
  ProjectTerminalResult result = StartResult(command);
  if (exit.timed_out) {
    result.Output = lastTerminalOutput(std::string(captured.Text()) + std::string(kTerminalTimeoutNotice));
    result.ExitCode = kTerminalTimeoutStatus;
    return result;
  }
  ParsedTerminalOutput parsed = parseProjectTerminalOutput(captured.Text(), command.Folder.Abs);
  const TerminalEnd end = Reconcile(std::move(parsed.End), exit, command.Folder.Abs);
  result.ExitCode = end.Status;
  if (std::optional<std::string_view> notice = SettleFolder(result, end.Folder)) parsed.Output += *notice;
  result.Output = lastTerminalOutput(parsed.Output);
  return result;
}

void streamProjectTerminalCommand(const base::Context& ctx, httpserver::ResponseWriter& w,
                                  const ProjectTerminalCommand& command) {
  TerminalLines lines(w);
  auto state = TerminalStateFile::Create();
  if (!state) return lines.Error(state.error());
  TerminalStreamSink sink(lines);
  auto exit = RunShell(ctx, command, StreamScript(command.Command),
                       {"VELMAR_TERMINAL_STATE=" + state->Path()}, &sink);
  if (!exit) return lines.Error(exit.error());
  sink.Finish();

  ProjectTerminalResult result = StartResult(command);
  result.Output = std::string(sink.Kept());
  // A notice goes into the result's output and, as a piece of its own, into the stream.
  auto add_notice = [&](std::string_view notice) {
    result.Output += notice;
    (void)lines.Output(notice);
  };
  TerminalEnd end{command.Folder.Abs, kTerminalTimeoutStatus};
  if (exit->timed_out) {
    add_notice(kTerminalTimeoutNotice);
  } else {
    end = Reconcile(readProjectTerminalState(state->Path(), command.Folder.Abs), *exit, command.Folder.Abs);
  }
  result.ExitCode = end.Status;
  if (std::optional<std::string_view> left = SettleFolder(result, end.Folder)) add_notice(*left);
  result.Output = lastTerminalOutput(result.Output);
  lines.Done(result);
}

}  // namespace velmar::projectview
