/*
 * Runs real programs through RunProcess and checks what reaches them, what their sinks receive and
 * how they end: by themselves, by a time-out or with the caller's context. RunWith captures both
 * streams for the plain cases, while tests that need a sink of their own call RunProcess directly.
 * Where a helper process matters, the shell prints its ID, Pids reads it back from the output, and
 * the process table shows whether it still runs.
 */
#include "internal/platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "internal/base/clock.h"
#include "tests/support/proc_table.h"
#include "tests/support/temp_dir.h"

namespace velmar::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

using testsupport::ProcessRunning;

// SIGKILL is delivered asynchronously: give the kernel a moment to finish the process.
bool GoneSoon(pid_t pid) {
  // At most 500 waits of 10 ms, about five seconds; the check after the loop also counts a process
  // that went during the last wait.
  for (int i = 0; i < 500 && ProcessRunning(pid); ++i) std::this_thread::sleep_for(10ms);
  return !ProcessRunning(pid);
}

struct Outcome {
  BoundedCapture out{8 << 20};
  BoundedCapture err{1 << 20};
  // Starts as an error, so an Outcome that was never run cannot pass for a success.
  base::Result<ProcessExit> exit = base::Fail("not run");
};

// spec is a copy, so pointing it at the local sinks leaves the caller's value alone. RunProcess
// blocks until the program has ended, so the pointers are not needed once run is returned. With
// stderr_to_stdout set, err stays empty and out holds both streams.
Outcome RunWith(ProcessSpec spec, const base::Context& ctx = base::Context::Background()) {
  Outcome run;
  spec.stdout_sink = &run.out;
  if (!spec.stderr_to_stdout) spec.stderr_sink = &run.err;
  run.exit = RunProcess(ctx, spec);
  return run;
}

TEST(RunProcess, ArgumentsReachTheProgramUnsplitAndUnexpanded) {
  // printf repeats its format for each argument, so a bar closes each one and shows where it
  // ended; the second of the two final bars is the empty argument.
  Outcome run = RunWith({.program = "printf", .args = {"%s|", "two words", "$HOME $(echo no)", "a\"b'c", ""}});
  ASSERT_TRUE(run.exit.has_value()) << run.exit.error().Text();
  EXPECT_TRUE(run.exit->Success());
  EXPECT_EQ(run.out.Text(), "two words|$HOME $(echo no)|a\"b'c||");
}

TEST(RunProcess, StreamsExitStatusInputFolderAndEnvironment) {
  TempDir dir;
  // cat ends when its input is closed, so the folder printed by pwd also shows that the input was
  // closed after stdin_data.
  Outcome split = RunWith({.program = "sh", .args = {"-c", "cat; echo err >&2; pwd; exit 3"}, .dir = dir.path().string(),
                       .stdin_data = "from stdin\n"});
  ASSERT_TRUE(split.exit.has_value()) << split.exit.error().Text();
  EXPECT_EQ(split.out.Text(), "from stdin\n" + dir.path().string() + "\n");
  EXPECT_EQ(split.err.Text(), "err\n");
  EXPECT_EQ(split.exit->exit_code, 3);
  EXPECT_FALSE(split.exit->Success());
  EXPECT_EQ(split.exit->Describe(), "exit status 3");

  Outcome combined = RunWith({.program = "sh", .args = {"-c", "echo one; echo two >&2; echo three"}, .stderr_to_stdout = true});
  ASSERT_TRUE(combined.exit.has_value());
  EXPECT_EQ(combined.out.Text(), "one\ntwo\nthree\n") << "interleaved in the order written";

  // The child's environment holds no PATH, yet env is found, because the name is looked up on this
  // process's PATH.
  Outcome env = RunWith({.program = "env", .env = std::vector<std::string>{"ONLY=this"}});
  ASSERT_TRUE(env.exit.has_value());
  EXPECT_EQ(env.out.Text(), "ONLY=this\n");

  ::setenv("VELMAR_PROCESS_TEST", "old", 1);
  const std::vector<std::string> with = EnvironmentWith({"VELMAR_PROCESS_TEST=new", "VELMAR_PROCESS_ADDED=1"});
  EXPECT_EQ(std::count(with.begin(), with.end(), "VELMAR_PROCESS_TEST=new"), 1);
  EXPECT_EQ(std::count(with.begin(), with.end(), "VELMAR_PROCESS_TEST=old"), 0);
  EXPECT_EQ(with.back(), "VELMAR_PROCESS_ADDED=1");
}

TEST(RunProcess, LargeInputAndOutputFlowTogetherWithoutDeadlock) {
  // 3 << 20 is 3145728 bytes, below the 8 MiB that RunWith keeps. If all the input were written
  // before any output was read, cat would block on its full output pipe and the writer on the full
  // input pipe, each waiting for the other.
  const std::string big(3 << 20, 'x');  // far beyond what a pipe buffers
  Outcome run = RunWith({.program = "cat", .stdin_data = big});
  ASSERT_TRUE(run.exit.has_value());
  EXPECT_TRUE(run.exit->Success());
  EXPECT_EQ(run.out.Text().size(), big.size());
}

TEST(RunProcess, CaptureIsBoundedAndASinkErrorStopsOnlyDelivery) {
  BoundedCapture small(1000);
  auto bounded = RunProcess({}, {.program = "head", .args = {"-c", "100000", "/dev/zero"}, .stdout_sink = &small});
  ASSERT_TRUE(bounded.has_value());
  EXPECT_EQ(small.Text().size(), 1000u);
  EXPECT_EQ(small.Total(), 100000u);
  EXPECT_TRUE(small.Truncated());

  struct FailingSink : OutputSink {
    int calls = 0;
    base::Status Write(std::string_view) override {
      ++calls;
      return base::Fail("disk full");
    }
  } failing;
  // The output is still read after the sink refuses it, so head can write all 500000 bytes and the
  // shell reaches its exit 4. The sink is not offered the later chunks, which keeps calls at 1.
  auto stopped = RunProcess({}, {.program = "sh", .args = {"-c", "head -c 500000 /dev/zero; exit 4"}, .stdout_sink = &failing});
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->exit_code, 4) << "the program ran to its end";
  EXPECT_EQ(failing.calls, 1);
  ASSERT_TRUE(stopped->output_error.has_value());
  EXPECT_EQ(stopped->output_error->Text(), "disk full");
}

TEST(RunProcess, TailCaptureKeepsTheEndOfAnyLongOutput) {
  // seq prints 1..N, one per line, in writes of every size: the end is the last numbers whole.
  TailCapture tail(12);
  auto run = RunProcess({}, {.program = "seq", .args = {"200000"}, .stdout_sink = &tail});
  ASSERT_TRUE(run.has_value());
  // The last 12 bytes are "200000\n" (7) and the final 5 of "199999\n". The total adds up by
  // number length, newline included: 18 + 270 + 3600 + 45000 + 540000 for 1 to 99999, and 100001 *
  // 7 = 700007 for the rest.
  EXPECT_EQ(tail.Text(), "9999\n200000\n");
  EXPECT_EQ(tail.Total(), 1288895u);

  TailCapture pieces(5);
  // The pieces are shorter than the limit of 5, empty, and longer than it; the last has 19 bytes
  // and alone supplies all that is kept.
  for (std::string_view chunk : {"ab", "", "cdefghij", "k", "lmnopqrstuvwxyz0123"})
    ASSERT_TRUE(pieces.Write(chunk));
  EXPECT_EQ(pieces.Text(), "z0123");
  TailCapture short_output(100);
  ASSERT_TRUE(short_output.Write("only this"));
  EXPECT_EQ(short_output.Text(), "only this");
}

TEST(RunProcess, StartFailures) {
  auto missing = RunProcess({}, {.program = "velmar-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "exec: \"velmar-no-such-program\": executable file not found in $PATH");

  // A name with a "/" is not looked up, so the failure comes from starting it and reads
  // differently from the one above.
  auto bad_path = RunProcess({}, {.program = "/nonexistent/tool"});
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error().Text(), "fork/exec /nonexistent/tool: no such file or directory");

  auto bad_dir = RunProcess({}, {.program = "true", .dir = "/nonexistent/folder"});
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error().Text(), "chdir /nonexistent/folder: no such file or directory");

  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto not_started = RunProcess(ended, {.program = "true"});
  ASSERT_FALSE(not_started);
  EXPECT_TRUE(base::Is(not_started.error(), base::kCanceled));
}

// The shell prints the process IDs of its background child and of itself, then waits.
constexpr const char* kShellWithHelper = "sleep 300 & echo $! $$; sleep 300";

// Reads the helper's ID first, then the shell's: "4711 4710" gives {4711, 4710}. A number that is
// not there stays 0, as the second does when the output is an ID followed by "done".
std::pair<pid_t, pid_t> Pids(const std::string& out) {
  pid_t helper = 0;
  pid_t shell = 0;
  std::sscanf(out.c_str(), "%d %d", &helper, &shell);
  return {helper, shell};
}

TEST(RunProcess, ATimeOutKillsTheWholeGroup) {
  Outcome run = RunWith({.program = "sh", .args = {"-c", kShellWithHelper}, .timeout = 300ms});
  ASSERT_TRUE(run.exit.has_value());
  EXPECT_TRUE(run.exit->timed_out);
  EXPECT_FALSE(run.exit->canceled);
  EXPECT_EQ(run.exit->signal, SIGKILL);
  EXPECT_EQ(run.exit->Describe(), "signal: killed");
  const auto [helper, shell] = Pids(run.out.Text());
  // An ID of 0 would mean the shell was killed before it printed, and the checks below would then
  // say nothing about the helper.
  ASSERT_GT(helper, 0) << run.out.Text();
  EXPECT_TRUE(GoneSoon(helper)) << "the helper the shell started went with it";
  // No waiting here: RunProcess returns after the shell itself has ended. The helper is not this
  // process's child, so its end may come a little later.
  EXPECT_FALSE(ProcessRunning(shell));

  // A zero time-out still starts the program, so the result is a ProcessExit with timed_out set
  // and not a start error.
  Outcome at_once = RunWith({.program = "sleep", .args = {"300"}, .timeout = 0s});
  ASSERT_TRUE(at_once.exit.has_value());
  EXPECT_TRUE(at_once.exit->timed_out);
}

TEST(RunProcess, TheTimeOutRunsOnTheSpecsClock) {
  base::ManualClock clock(base::Time::ParseRFC3339("2026-03-01T08:00:00Z").value());
  // Moves the clock past the time-out once the program runs, as an hour on the machine would.
  struct AdvanceOnOutput : OutputSink {
    base::ManualClock* clock;
    base::Status Write(std::string_view) override {
      // Write runs on the thread that is inside RunProcess, so the clock moves while the program
      // is being waited for, by exactly the time-out. On the machine's clock sleep would finish
      // long before the hour and timed_out would be false.
      clock->Advance(1h);
      return base::Ok();
    }
  } sink;
  sink.clock = &clock;
  auto exit = RunProcess(base::Context::Background(), {.program = "sh",
                                                       .args = {"-c", "echo started; exec sleep 300"},
                                                       .stdout_sink = &sink,
                                                       .timeout = 1h,
                                                       .clock = &clock});
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->timed_out);
  EXPECT_FALSE(exit->canceled);
  EXPECT_EQ(exit->signal, SIGKILL);
}

TEST(RunProcess, TheEndOfTheContextKillsTheWholeGroup) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancels as soon as the shell reports its helper, as a client that hangs up would.
  struct CancelOnOutput : OutputSink {
    base::CancelFunc cancel;
    std::string text;
    base::Status Write(std::string_view chunk) override {
      // The text is kept before the cancel, since Pids needs the helper's ID after the run.
      text.append(chunk);
      cancel();
      return base::Ok();
    }
  } sink;
  sink.cancel = cancel;
  auto exit = RunProcess(ctx, {.program = "sh", .args = {"-c", kShellWithHelper}, .stdout_sink = &sink});
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->canceled);
  EXPECT_FALSE(exit->timed_out);
  EXPECT_FALSE(exit->Success());
  EXPECT_TRUE(GoneSoon(Pids(sink.text).first));
}

TEST(RunProcess, ABackgroundProcessHoldingThePipeDoesNotHoldTheCaller) {
  // The helper inherits the output pipe and would hold it open for 300 seconds, so waiting for the
  // end of the stream would hold the caller as long. The shell's own end has to finish the call.
  Outcome run = RunWith({.program = "sh", .args = {"-c", "sleep 300 & echo $!; echo done"}});
  ASSERT_TRUE(run.exit.has_value());
  EXPECT_TRUE(run.exit->Success());
  const pid_t helper = Pids(run.out.Text()).first;
  EXPECT_EQ(run.out.Text(), std::to_string(helper) + "\ndone\n");
  EXPECT_TRUE(ProcessRunning(helper)) << "a normal end leaves what the program started alone";
  ::kill(helper, SIGKILL);
}

}  // namespace
}  // namespace velmar::platform
