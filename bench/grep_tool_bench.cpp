// The grep tool against ripgrep run by hand: the tool searches the Boost headers (about 14,000
// files) through ripgrep for a pattern with 113 matches in 9 files (what a search for a type's uses
// finds, under the tool's default limit of 200), and so does a bare ripgrep with the same
// arguments in the same folder. The difference is the tool's own cost: the sandbox's path
// resolution, starting the child, reading and normalising its lines. The caches are warm after
// the first iterations. Goal: the tool within 1.1 times the bare ripgrep.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "internal/platform/process.h"
#include "internal/toolapi/execution.h"
#include "internal/tools/files/grep_tool.h"
#include "internal/tools/files/ripgrep_program.h"

namespace velmar {
namespace {

constexpr const char* kBoostHeaders = "/usr/include/boost";
constexpr const char* kPattern = "flat_buffer";
// One of the matches, which both answers must hold.
constexpr const char* kMatch = "beast/core/flat_stream.hpp:94:";

toolapi::Execution GrepCall() {
  toolapi::Execution execution;
  execution.Call = {.ID = "call-1", .Name = "grep", .Arguments = {{"pattern", kPattern}}};
  execution.WorkspacePath = kBoostHeaders;
  execution.ToolPermissionMode = std::string(toolapi::kToolPermissionDefault);
  return execution;
}

bool RunTool(const toolapi::Execution& execution) {
  auto result = tools::files::GrepTool().Execute(base::Context::Background(), execution);
  return result && result->Content.find(kMatch) != std::string::npos;
}

bool RunBareRipgrep() {
  platform::BoundedCapture out(1 << 20);
  auto exit = platform::RunProcess(
      base::Context::Background(),
      {.program = *tools::files::ripgrepPath(),
       .args = {"--no-config", "--color=never", "--line-number", "--with-filename", "--no-heading", "-e", kPattern, "."},
       .dir = kBoostHeaders,
       .stdout_sink = &out});
  return exit && exit->Success() && out.Text().find(kMatch) != std::string::npos;
}

// Each iteration runs the tool and the bare ripgrep one after the other, so that a busy machine
// slows both alike; the counters give their mean times and the ratio.
void BM_GrepToolAgainstRipgrep(benchmark::State& state) {
  if (!tools::files::ripgrepPath()) {
    state.SkipWithError("no rg on the search path");
    return;
  }
  const toolapi::Execution execution = GrepCall();
  using Clock = std::chrono::steady_clock;
  Clock::duration tool{};
  Clock::duration bare{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool tool_ok = RunTool(execution);
    const auto t1 = Clock::now();
    const bool bare_ok = RunBareRipgrep();
    tool += t1 - t0;
    bare += Clock::now() - t1;
    if (!tool_ok || !bare_ok) {
      state.SkipWithError(tool_ok ? "rg failed" : "the grep tool failed");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tool_ms"] = std::chrono::duration<double, std::milli>(tool).count() / n;
  state.counters["rg_ms"] = std::chrono::duration<double, std::milli>(bare).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(tool).count() / std::chrono::duration<double>(bare).count();
}
BENCHMARK(BM_GrepToolAgainstRipgrep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10);

}  // namespace
}  // namespace velmar

BENCHMARK_MAIN();
