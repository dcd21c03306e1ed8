// A 50 MiB attachment upload: curl posting the form to velmar's POST /api/social/attachments (which
// stores the file in its cache, then streams it on to the cloud) against curl posting the same form
// straight to the cloud stand-in. Prints the median time of each path, their ratio, and velmar's
// peak resident memory growth (VmHWM after the uploads less VmHWM before them; goal: a few MB).
//
// Usage: velmar_bench_attachment_upload [ROUNDS]   (default 3 uploads per path)
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/die.h"
#include "bench/running_velmar.h"
#include "internal/base/json.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velmar;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = size_t{50} << 20;

using bench::Die;

// Reads one numeric field from /proc/PID/status. The colon must follow the name directly, so a
// longer field that merely starts with the same letters does not match. For "VmHWM:    1234 kB"
// atol skips the blanks and stops at the unit, giving 1234 in kB. A file that cannot be opened or
// a field that is absent gives -1.
long statusField(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return std::atol(line.c_str() + name.size() + 1);
    }
  }
  return -1;
}

// Captures stdout only; what the command writes to stderr is not in the result. A non-zero exit
// status ends the program, so a returned string always comes from a command that succeeded.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) Die("popen " + command);
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  if (::pclose(pipe) != 0) Die(command + " failed: " + out);
  return out;
}

// Seconds one curl upload of the form took; its HTTP status must be 201.
double upload(const std::string& url, const std::string& id, const std::string& file) {
  // The body goes to /dev/null, so stdout holds just the status code. Without -f curl exits 0 even
  // on an HTTP error, which is why the code is compared separately below. The arguments pass
  // through a shell, so url and file must not contain a single quote.
  const std::string command = "curl -s -o /dev/null -w '%{http_code}' --noproxy '*' -F id=" + id +
                              " -F target_type=friend -F target_id=friend-1 -F 'file=@" + file + ";type=application/octet-stream' '" +
                              url + "'";
  // The time includes starting the shell and curl, on both paths alike.
  const auto started = Clock::now();
  const std::string status = shell(command);
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  if (status != "201") Die(url + " answered " + status);
  return took;
}

// Sorts its own copy. An even count gives the upper of the two middle values: of 1, 2, 3, 4 it
// returns 3. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is no number into 0, which max raises to 1, so the medians always have a
  // sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  testsupport::TempDir home;
  const std::string file = home.File("big.bin");
  {
    // A fixed seed gives the same bytes on every run.
    std::mt19937_64 random(7);
    std::string bytes(kFileBytes, '\0');
    // 50 MiB is 52,428,800 bytes, a multiple of 8, so the words fill the string exactly; another
    // size would leave up to 7 zero bytes at the end.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t word = random();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    // The temporary stream closes at the end of this statement, so the file is flushed before
    // sha256sum reads it.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // The output is 64 hex digits followed by the file name; only the digits are kept.
  const std::string sha = shell("sha256sum '" + file + "'").substr(0, 64);

  auto cloud = testsupport::StubServer::Start();
  if (!cloud) Die(cloud.error().Text());
  const base::Json record = {{"id", "att"}, {"kind", "file"}, {"name", "big.bin"}, {"media_type", "application/octet-stream"},
                             {"size_bytes", kFileBytes}, {"sha256", sha}, {"status", "available"},
                             {"expires_at", "2099-01-01T00:00:00Z"}, {"created_at", "2026-03-01T10:00:00Z"},
                             {"updated_at", "2026-03-01T10:00:00Z"}};
  (*cloud)->SetDefault("POST /v1/social-attachments",
                       testsupport::StubAnswer::Body(201, base::EncodeJson(base::Json{{"data", {{"attachment", record}}}})));
  (*cloud)->SetDefault("POST /v1/auth/login", testsupport::SignedIn(200, "at-1", "rt-1"));

  testsupport::ProgramEnv env = testsupport::CloudEnv((*cloud)->URL(), home.path());
  env["VELMAR_LOG_LEVEL"] = "warn";
  bench::RunningVelmar velmar(VELMAR_BINARY, home.path(), std::move(env));
  const std::string& addr = velmar.Addr();
  auto login = testsupport::Fetch(addr, "POST", "/api/social/auth/login", {{"Content-Type", "application/json"}}, "{}");
  if (!login || login->status != 200) Die("sign-in failed");

  // Taken after the sign-in, so start-up and sign-in memory belong to the baseline. The kernel's
  // high-water mark does not fall when memory is freed, so a brief spike during an upload still
  // shows.
  const long peak_before = statusField(velmar.Pid(), "VmHWM");
  std::vector<double> direct, through;
  for (int i = 0; i < rounds; ++i) {
    // The two paths alternate, so a slow spell of the machine tends to touch both, and each upload
    // has its own id.
    direct.push_back(upload((*cloud)->URL("/v1/social-attachments"), "direct-" + std::to_string(i), file));
    through.push_back(upload("http://" + addr + "/api/social/attachments", "att-" + std::to_string(i), file));
  }
  // Must come before Stop, since the /proc entry goes away with the process.
  const long peak_after = statusField(velmar.Pid(), "VmHWM");
  velmar.Stop();

  const double d = median(direct), t = median(through);
  std::printf("50 MiB upload, median of %d: curl to the stand-in %.3f s, curl through velmar %.3f s, ratio %.2f\n",
              rounds, d, t, t / d);
  std::printf("velmar peak RSS: %ld kB before, %ld kB after, growth %ld kB\n", peak_before, peak_after,
              peak_after - peak_before);
  return 0;
}
