// velmar_fuzz: runs the fuzz targets (targets.h) over mutated inputs for a time budget.
//
//   velmar_fuzz [--seconds N] [--target NAME] [--seed S]   fuzz (default: every target, 3 s in all,
//                                                           or VELMAR_FUZZ_SECONDS)
//   velmar_fuzz --target NAME --replay FILE                 run one saved input
//
// The budget is shared equally by the targets. When an input crashes or breaks an invariant, it
// is written to "fuzz-crash-TARGET" in the working folder (or VELMAR_FUZZ_CRASH_DIR) before the
// program dies, and can be replayed. Built with AddressSanitizer and UndefinedBehaviorSanitizer in
// the test build, so memory faults are found too.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "tests/fuzz/mutator.h"
#include "tests/fuzz/targets.h"

namespace velmar::fuzz {
namespace {

// What is being run, for the crash handlers (which may only make async-signal-safe calls).
const std::string* g_input = nullptr;
std::string g_crash_path;

void SaveInput() {
  if (g_input == nullptr || g_crash_path.empty()) return;
  const int fd = ::open(g_crash_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_input->size()) {
    const ssize_t n = ::write(fd, g_input->data() + done, g_input->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  static constexpr char kNote[] = "fuzz: the input was saved to ";
  (void)!::write(2, kNote, sizeof kNote - 1);
  (void)!::write(2, g_crash_path.data(), g_crash_path.size());
  (void)!::write(2, "\n", 1);
}

void OnFatalSignal(int sig) {
  SaveInput();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallCrashHandlers() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(SaveInput);
#endif
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, OnFatalSignal);
}

struct Options {
  double seconds = 3;
  std::string target;
  std::string replay;
  uint64_t seed = 0;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  if (const char* env = std::getenv("VELMAR_FUZZ_SECONDS")) o.seconds = std::atof(env);
  o.seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--seconds") {
      o.seconds = std::atof(v.c_str());
    } else if (a == "--target") {
      o.target = v;
    } else if (a == "--replay") {
      o.replay = v;
    } else if (a == "--seed") {
      o.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else {
      return false;
    }
  }
  return true;
}

std::string CrashPath(const std::string& target) {
  const char* dir = std::getenv("VELMAR_FUZZ_CRASH_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/fuzz-crash-" + target;
}

// Mutates the corpus for the given time; inputs that read without failing join the corpus.
uint64_t Fuzz(const Target& t, std::chrono::duration<double> budget, Mutator& m) {
  std::vector<std::string> corpus = t.seeds;
  const auto end = std::chrono::steady_clock::now() + budget;
  g_crash_path = CrashPath(t.name);
  uint64_t runs = 0;
  for (const std::string& seed : corpus) {
    g_input = &seed;
    t.run(seed, m);
    ++runs;
  }
  while (std::chrono::steady_clock::now() < end) {
    const std::string& base = corpus[m.Below(corpus.size())];
    const std::string& other = corpus[m.Below(corpus.size())];
    std::string input = m.Mutate(base, other, t.tokens);
    g_input = &input;
    t.run(input, m);
    ++runs;
    // A bounded corpus that keeps changing: new inputs replace old ones at random.
    if (corpus.size() < 256) {
      corpus.push_back(std::move(input));
    } else if (m.Below(4) == 0) {
      corpus[t.seeds.size() + m.Below(corpus.size() - t.seeds.size())] = std::move(input);
    }
  }
  g_input = nullptr;
  return runs;
}

int Main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: velmar_fuzz [--seconds N] [--target NAME] [--seed S] [--replay FILE]\n");
    return 2;
  }
  std::vector<Target> targets = AllTargets();
  if (!o.target.empty()) {
    std::erase_if(targets, [&](const Target& t) { return t.name != o.target; });
    if (targets.empty()) {
      std::fprintf(stderr, "velmar_fuzz: no target %s\n", o.target.c_str());
      return 2;
    }
  }
  InstallCrashHandlers();
  Mutator m(o.seed);
  if (!o.replay.empty()) {
    std::ifstream in(o.replay, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Target& t : targets) t.run(input, m);
    std::printf("replayed %zu bytes: no fault\n", input.size());
    return 0;
  }
  std::printf("seed %llu\n", static_cast<unsigned long long>(o.seed));
  const std::chrono::duration<double> share(o.seconds / static_cast<double>(targets.size()));
  for (const Target& t : targets) {
    const uint64_t runs = Fuzz(t, share, m);
    std::printf("%-10s %llu inputs in %.1f s: no fault\n", t.name.c_str(), static_cast<unsigned long long>(runs),
                share.count());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace velmar::fuzz

int main(int argc, char** argv) { return velmar::fuzz::Main(argc, argv); }
