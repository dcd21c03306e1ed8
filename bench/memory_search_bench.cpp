// Long-term memory's line search (what the memory page's search and the memory_search tool run)
// against ripgrep over the same files. One published generation holds a handbook of about 2.6 MiB
// (12,000 Task Groups) and 10,000 rollout summaries of about 1.5 KB each, in Chinese and English.
// The query (in another case than the text) matches one line of the handbook near its end and the
// last summary, so both searches read every file; the search over all files, over the summaries
// and over the handbook alone. ripgrep runs as a user would run it, with its
// threads, fixed-string and case-insensitive, with two lines of context. Each iteration runs the
// search and ripgrep one after the other, so that a busy machine slows both alike; the counters
// give their mean times and the ratio. Goal: the search within a small factor of ripgrep.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "internal/extensions/memory_records.h"
#include "internal/longmemory/manager.h"
#include "internal/longmemory/store.h"
#include "internal/longmemory/workspace.h"
#include "internal/platform/process.h"
#include "internal/tools/files/ripgrep_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {
namespace fs = std::filesystem;

constexpr int kTaskGroups = 12000;
constexpr int kSummaries = 10000;
constexpr const char* kQuery = "CANARY-7777";
constexpr const char* kGeneration = "memory-generation-bench";
constexpr size_t kExpectedMatches = 2;

std::string RolloutID(int i) {
  std::string digits = std::to_string(i);
  return "rollout-" + std::string(32 - digits.size(), '0') + digits;
}

std::string Handbook() {
  std::string text;
  for (int i = 0; i < kTaskGroups; ++i) {
    text += "# Task Group: 发布流程 " + std::to_string(i) + "\n\nscope: project\napplies_to: /srv/project-" +
            std::to_string(i % 40) +
            "\n\n## 关键结论\n\n- 发布前先跑完整测试，deploy only after the suite is green (step " +
            std::to_string(i) + ")\n" + (i == kTaskGroups - 7 ? "- 灰度 canary-7777 先放 5% 流量\n" : "") +
            "\n### rollout_summary_files\n\n- rollout_summaries/" + RolloutID(i % kSummaries) + ".md\n\n";
  }
  return text;
}

std::string Summary(int i) {
  std::string text = "# " + RolloutID(i) + "\n\n工作区: /srv/project-" + std::to_string(i % 40) + "\n\n";
  for (int line = 0; line < 12; ++line) {
    text += "- 第 " + std::to_string(line) +
            " 步：检查构建日志并记录失败原因; checked the build log, noted why step " + std::to_string(line) +
            " failed\n";
  }
  if (i == kSummaries - 1) text += "- 结论：canary-7777 的回滚要先停流量\n";
  return text;
}

// A state folder with the store the manager reads its settings from, the memory database and one
// published generation.
class Memory {
 public:
  Memory() : store_(testsupport::OpenTestStore(dir_)) {
    auto made = longmemory::Manager::NewManager(dir_.path().string(), longmemory::Source::Of(store_), nullptr,
                                                logging::NewLogger("error", "text"), {});
    if (!made) return;
    manager_ = std::move(*made);
    const fs::path memories = dir_.path() / "memories";
    auto db = longmemory::Store::OpenStore((memories / "memory.db").string());
    auto ws = longmemory::Workspace::NewWorkspace(memories.string());
    if (!db || !ws) return;
    auto staged = ws->StageGeneration(kGeneration, {}, {});
    if (!staged) return;
    generation_ = *staged;
    std::ofstream(fs::path(generation_) / "MEMORY.md", std::ios::binary | std::ios::trunc) << Handbook();
    for (int i = 0; i < kSummaries; ++i) {
      std::ofstream(fs::path(generation_) / "rollout_summaries" / (RolloutID(i) + ".md"), std::ios::binary)
          << Summary(i);
    }
    ready_ = static_cast<bool>(db.value()->PublishGeneration({}, kGeneration, {}, base::Time::Now())) &&
             static_cast<bool>(db.value()->Close());
  }
  ~Memory() {
    if (manager_) (void)manager_->Close();
  }

  bool Ready() const { return ready_; }
  const std::string& Generation() const { return generation_; }
  uintmax_t HandbookBytes() const { return fs::file_size(fs::path(generation_) / "MEMORY.md"); }

  size_t Search(std::string_view prefix) {
    auto found = manager_->SearchMemoryFiles(base::Context::Background(), kQuery, prefix, 20);
    return found ? found->size() : 0;
  }

 private:
  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<longmemory::Manager> manager_;
  std::string generation_;
  bool ready_ = false;
};

// The lines ripgrep prints that hold the query.
size_t RunRipgrep(const std::string& folder, const std::vector<std::string>& paths) {
  platform::BoundedCapture out(1 << 20);
  std::vector<std::string> args = {"--no-config",  "--color=never",   "-F", "-i",  "-n", "-C", "2",
                                   "--no-heading", "--with-filename", "-e", kQuery};
  args.insert(args.end(), paths.begin(), paths.end());
  auto exit = platform::RunProcess(
      base::Context::Background(),
      {.program = *tools::files::ripgrepPath(), .args = std::move(args), .dir = folder, .stdout_sink = &out});
  if (!exit || !exit->Success()) return 0;
  size_t count = 0;
  for (size_t at = 0; (at = out.Text().find("canary-7777", at)) != std::string::npos; ++at) ++count;
  return count;
}

void SearchAgainstRipgrep(benchmark::State& state, std::string_view prefix, std::vector<std::string> rg_paths,
                          size_t expected) {
  if (!tools::files::ripgrepPath()) {
    state.SkipWithError("no rg on the search path");
    return;
  }
  static Memory memory;  // built once for both benchmarks
  if (!memory.Ready()) {
    state.SkipWithError("the generation could not be published");
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration searched{};
  Clock::duration bare{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const size_t ours = memory.Search(prefix);
    const auto t1 = Clock::now();
    const size_t theirs = RunRipgrep(memory.Generation(), rg_paths);
    searched += t1 - t0;
    bare += Clock::now() - t1;
    if (ours != expected || theirs != expected) {
      state.SkipWithError("the search and ripgrep do not find the expected lines");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["search_ms"] = std::chrono::duration<double, std::milli>(searched).count() / n;
  state.counters["rg_ms"] = std::chrono::duration<double, std::milli>(bare).count() / n;
  state.counters["ratio"] =
      std::chrono::duration<double>(searched).count() / std::chrono::duration<double>(bare).count();
  state.counters["handbook_MiB"] = static_cast<double>(memory.HandbookBytes()) / (1 << 20);
}

// The handbook and the 10,000 summaries.
void BM_SearchEveryFileAgainstRipgrep(benchmark::State& state) {
  SearchAgainstRipgrep(state, "", {"MEMORY.md", "rollout_summaries"}, kExpectedMatches);
}
// The 10,000 summaries alone.
void BM_SearchTheSummariesAgainstRipgrep(benchmark::State& state) {
  SearchAgainstRipgrep(state, "rollout_summaries", {"rollout_summaries"}, 1);
}
// The handbook alone, past 2 MiB (the search still lists the whole generation first).
void BM_SearchTheHandbookAgainstRipgrep(benchmark::State& state) {
  SearchAgainstRipgrep(state, "MEMORY.md", {"MEMORY.md"}, 1);
}
BENCHMARK(BM_SearchEveryFileAgainstRipgrep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_SearchTheSummariesAgainstRipgrep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_SearchTheHandbookAgainstRipgrep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace velmar

BENCHMARK_MAIN();
