// The project terminal: one shell command of the chairman's, run in a folder of a team's workspace
// by "/bin/sh -lc", answered once with its whole result (runProjectTerminalCommand) or streamed as
// it runs (streamProjectTerminalCommand). The server keeps nothing between commands: each result
// names the folder the command ended in, which the client sends back as the next command's folder.
//
// The shell runs on the child-process runner (platform/process.h): in a session and process group
// of its own, with this program's environment; at its time-out, or when the client goes away (the
// request's context), the whole group is killed, so nothing it started in the background outlives
// it. Standard output and standard error reach the result together, in the order written.
//
// Errors: runProjectTerminalCommand fails only when the shell cannot start ("chdir /ws/x: no such
// file or directory"); a non-zero exit status is part of the result.
// Thread-safety: every function may run on many threads at once; commands share nothing.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/httpserver/response_writer.h"
#include "internal/projectview/project_paths.h"

namespace velmar::projectview {

// How long a command may run.
inline constexpr std::chrono::seconds kTerminalTimeout{60};
// The exit status reported for a command killed at its time-out.
inline constexpr int kTerminalTimeoutStatus = 124;

struct ProjectTerminalCommand {
  std::string Workspace;   // as cleanWorkspacePath gave it
  WorkspaceTarget Folder;  // where it starts, from terminalWorkingDirectory
  std::string Command;     // trimmed, not empty
  std::chrono::nanoseconds Timeout = kTerminalTimeout;
};

struct ProjectTerminalResult {
  std::string WorkspacePath;
  std::string Cwd;          // where the command ended, relative to the workspace
  std::string AbsoluteCwd;  // the same folder, absolute
  std::string Command;
  std::string Output;  // the end of the output (terminal_output.h) and the notices
  int ExitCode = 0;
};

// Runs the command to its end. At the time-out the output gets the time-out notice, the status is
// kTerminalTimeoutStatus and the folder stays the starting one; a command that leaves the
// workspace gets the leaving notice and ends in the workspace folder.
base::Result<ProjectTerminalResult> runProjectTerminalCommand(const base::Context& ctx,
                                                              const ProjectTerminalCommand& command);

// The result as the JSON object the run endpoint answers with.
std::string encodeProjectTerminalResult(const ProjectTerminalResult& result);

// Runs the command and writes newline-delimited JSON to w, flushing every line: {"type":"output",
// "output":piece} as output arrives and once for each notice, then {"type":"done", and the result's
// keys}; or, when the shell cannot start, a single {"type":"error","output":text}. The shell
// reports where it ended through a state file "velmar-terminal-*.state" in the temporary folder,
// removed before this returns.
void streamProjectTerminalCommand(const base::Context& ctx, httpserver::ResponseWriter& w,
                                  const ProjectTerminalCommand& command);

// Where and how a command ended, as the shell reported it.
struct TerminalEnd {
  std::string Folder;
  int Status = 0;
};

// The output of a run before the last "\n__VELMAR_TERMINAL_CWD__=" marker, and the folder and
// status the marker lines give (start_folder and 0 when there is no marker; 0 for a status that is
// no number).
struct ParsedTerminalOutput {
  std::string Output;
  TerminalEnd End;
};
ParsedTerminalOutput parseProjectTerminalOutput(std::string_view output, const std::string& start_folder);

// The folder and status a streamed command wrote to its state file: one per line, the folder
// start_folder when missing or blank, the status 0 when missing or no number; both so when the
// file cannot be read.
TerminalEnd readProjectTerminalState(const std::string& state_file, const std::string& start_folder);

}  // namespace velmar::projectview
