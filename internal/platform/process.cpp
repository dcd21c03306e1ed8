#include "internal/platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "internal/base/os_error.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/spawn.h"

extern char** environ;

namespace velmar::platform {
namespace {

using spawn::Channel;
using spawn::CheckWorkingFolder;
using spawn::CStrings;
using spawn::Fd;
using spawn::IsExecutableFile;
using spawn::MakeInputChannel;
using spawn::SpawnSetup;

constexpr size_t kReadChunk = 64 * 1024;

base::Result<Channel> MakeOutputPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::Fail(base::OSError("pipe", "", errno));
  Channel ch{Fd(fds[0]), Fd(fds[1])};
  // Only our end: the child's writes must block as usual.
  ::fcntl(ch.parent.get(), F_SETFL, ::fcntl(ch.parent.get(), F_GETFL) | O_NONBLOCK);
  return ch;
}

// One output stream of the child while it is read.
struct OutputStream {
  Fd fd;
  OutputSink* sink = nullptr;

  // Reads what is ready and hands it on; false once the stream has ended.
  bool Read(std::optional<base::Error>& output_error) {
    char buf[kReadChunk];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    Deliver(std::string_view(buf, static_cast<size_t>(n)), output_error);
    return true;
  }

  // After the child's end: what the pipe holds at this moment, and no more, so that a process
  // left writing in the background cannot keep the caller here.
  void Drain(std::optional<base::Error>& output_error) {
    int available = 0;
    if (::ioctl(fd.get(), FIONREAD, &available) != 0) available = 0;
    for (size_t left = static_cast<size_t>(available); left > 0;) {
      char buf[kReadChunk];
      const ssize_t n = ::read(fd.get(), buf, std::min(left, sizeof buf));
      if (n <= 0) break;
      left -= static_cast<size_t>(n);
      Deliver(std::string_view(buf, static_cast<size_t>(n)), output_error);
    }
    fd.Reset();
  }

  void Deliver(std::string_view chunk, std::optional<base::Error>& output_error) {
    if (sink == nullptr) return;
    if (base::Status written = sink->Write(chunk); !written) {
      if (!output_error) output_error = written.error();
      sink = nullptr;
    }
  }
};

// The child, which leads its own process group, and its exit status once collected.
class Child {
 public:
  Child(pid_t pid, Fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  // -1 on a kernel without process descriptors (before 5.3).
  int PollFd() const { return pidfd_.get(); }
  void KillGroup() const { ::kill(-pid_, SIGKILL); }

  // Collects the exit status when the child has ended; false while it runs.
  bool TryReap() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    Record(status);
    return true;
  }
  void Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Record(status);
  }
  void Fill(ProcessExit& exit) const {
    exit.exit_code = exit_code_;
    exit.signal = signal_;
  }

 private:
  void Record(int status) {
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  }

  pid_t pid_;
  Fd pidfd_;
  int exit_code_ = -1;
  int signal_ = 0;
};

// Feeds standard input without blocking; done once everything is written or the child closed it.
struct InputFeeder {
  Fd fd;
  std::string_view left;

  bool Pending() const { return fd.valid(); }
  void WriteReady() {
    const ssize_t n = ::send(fd.get(), left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) fd.Reset();
      return;
    }
    left.remove_prefix(static_cast<size_t>(n));
    if (left.empty()) fd.Reset();  // end of input for the child
  }
};

}  // namespace

base::Status BoundedCapture::Write(std::string_view chunk) {
  total_ += chunk.size();
  if (text_.size() < limit_) text_.append(chunk.substr(0, limit_ - text_.size()));
  return base::Ok();
}

base::Status TailCapture::Write(std::string_view chunk) {
  total_ += chunk.size();
  if (chunk.size() >= limit_) {
    text_.assign(chunk.substr(chunk.size() - limit_));
    return base::Ok();
  }
  text_.append(chunk);
  // Dropping the front only once it has grown past the limit again keeps appends cheap.
  if (text_.size() > 2 * limit_) text_.erase(0, text_.size() - limit_);
  return base::Ok();
}

std::string_view TailCapture::Text() const {
  const std::string_view text = text_;
  return text.size() > limit_ ? text.substr(text.size() - limit_) : text;
}

std::string ProcessExit::Describe() const {
  if (signal != 0) {
    std::string name = ::strsignal(signal);
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  if (exit_code != 0) return "exit status " + std::to_string(exit_code);
  return "";
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& entry : overrides) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    auto same = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(name); });
    if (same != env.end()) {
      *same = entry;
    } else {
      env.push_back(entry);
    }
  }
  return env;
}

base::Result<std::string> LookPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path_env = std::getenv("PATH");
  const std::string_view search = path_env != nullptr ? path_env : "";
  size_t pos = 0;
  while (!program.empty() && pos <= search.size()) {
    size_t end = search.find(':', pos);
    if (end == std::string_view::npos) end = search.size();
    std::string dir(search.substr(pos, end - pos));
    pos = end + 1;
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return base::Fail("exec: \"" + program + "\": executable file not found in $PATH");
}

base::Result<pid_t> StartDetachedProcess(const DetachedSpec& spec) {
  VELMAR_ASSIGN_OR_RETURN(const std::string program, LookPath(spec.program));
  VELMAR_TRY(CheckWorkingFolder(spec.dir));
  SpawnSetup setup;
  setup.FreshProcess();
  if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.dir.c_str());
  setup.Stream(STDIN_FILENO, -1, O_RDONLY);
  setup.Stream(STDOUT_FILENO, -1, O_WRONLY);
  setup.Stream(STDERR_FILENO, -1, O_WRONLY);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  std::vector<std::string> argv_text{spec.program};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = CStrings(argv_text);
  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
      rc != 0) {
    return base::Fail(base::OSError("fork/exec", program, rc));
  }
  return pid;
}

void AwaitProcessExit(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

void CollectExitedProcess(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

base::Result<ProcessExit> RunProcess(const base::Context& ctx, const ProcessSpec& spec) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  VELMAR_ASSIGN_OR_RETURN(const std::string program, LookPath(spec.program));
  VELMAR_TRY(CheckWorkingFolder(spec.dir));

  std::optional<Channel> input;
  if (!spec.stdin_data.empty()) {
    VELMAR_ASSIGN_OR_RETURN(input, MakeInputChannel());
  }
  std::optional<Channel> out;
  if (spec.stdout_sink != nullptr || spec.stderr_to_stdout) {
    VELMAR_ASSIGN_OR_RETURN(out, MakeOutputPipe());
  }
  std::optional<Channel> err;
  if (spec.stderr_sink != nullptr && !spec.stderr_to_stdout) {
    VELMAR_ASSIGN_OR_RETURN(err, MakeOutputPipe());
  }
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return base::Fail(base::OSError("eventfd", "", errno));

  SpawnSetup setup;
  setup.FreshProcess();
  if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.dir.c_str());
  setup.Stream(STDIN_FILENO, input ? input->child.get() : -1, O_RDONLY);
  setup.Stream(STDOUT_FILENO, out ? out->child.get() : -1, O_WRONLY);
  setup.Stream(STDERR_FILENO, spec.stderr_to_stdout ? out->child.get() : err ? err->child.get() : -1, O_WRONLY);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  std::vector<std::string> argv_text{spec.program};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  const std::vector<std::string> env_text = spec.env ? *spec.env : EnvironmentWith({});
  std::vector<char*> argv = CStrings(argv_text);
  std::vector<char*> envp = CStrings(env_text);

  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
      rc != 0) {
    return base::Fail(base::OSError("fork/exec", program, rc));
  }
  Child child(pid, Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))));
  // The child holds its ends now; ours must go, or the output pipes would never end.
  if (input) input->child.Reset();
  if (out) out->child.Reset();
  if (err) err->child.Reset();

  // Wakes the wait below when the time-out passes or the caller's context ends.
  base::Context run_ctx = ctx;
  base::CancelFunc stop_timer;  // without a time-out, one that does nothing
  if (spec.timeout) {
    const base::Clock& clock = spec.clock != nullptr ? *spec.clock : base::SystemClock();
    std::tie(run_ctx, stop_timer) = base::WithTimeout(ctx, *spec.timeout, clock);
  }
  const int wake_fd = wake.get();
  base::Context::Registration woken = run_ctx.OnDone([wake_fd] {
    const uint64_t one = 1;
    (void)::write(wake_fd, &one, sizeof one);
  });

  ProcessExit result;
  OutputStream streams[2];
  if (out) streams[0] = {std::move(out->parent), spec.stdout_sink};
  if (err) streams[1] = {std::move(err->parent), spec.stderr_sink};
  InputFeeder feeder{input ? std::move(input->parent) : Fd(), spec.stdin_data};
  // Why the group was killed, if it was; it counts only when the kill is what ended the child.
  bool killed = false;
  bool killed_for_context = false;
  auto kill_group = [&] {
    killed_for_context = ctx.Done();
    child.KillGroup();
    killed = true;
  };

  bool exited = false;
  while (!exited) {
    std::vector<pollfd> fds;
    for (OutputStream& s : streams) {
      if (s.fd.valid()) fds.push_back({s.fd.get(), POLLIN, 0});
    }
    if (feeder.Pending()) fds.push_back({feeder.fd.get(), POLLOUT, 0});
    if (!killed) fds.push_back({wake_fd, POLLIN, 0});
    if (child.PollFd() >= 0) fds.push_back({child.PollFd(), POLLIN, 0});
    // Without a process descriptor the end of the child is noticed by asking now and then.
    const int wait_ms = child.PollFd() >= 0 ? -1 : 20;
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) {
      if (!killed) kill_group();  // cannot wait any more: do not leave the child behind
      break;
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == wake_fd) {
        kill_group();
      } else if (feeder.Pending() && p.fd == feeder.fd.get()) {
        feeder.WriteReady();
      } else {
        for (OutputStream& s : streams) {
          if (s.fd.valid() && p.fd == s.fd.get() && !s.Read(result.output_error)) s.fd.Reset();
        }
      }
    }
    exited = child.TryReap();
  }
  if (!exited) child.Reap();
  for (OutputStream& s : streams) {
    if (s.fd.valid()) s.Drain(result.output_error);
  }
  stop_timer();
  child.Fill(result);
  if (killed && result.signal == SIGKILL) {
    result.canceled = killed_for_context;
    result.timed_out = !killed_for_context;
  }
  return result;
}

}  // namespace velmar::platform
