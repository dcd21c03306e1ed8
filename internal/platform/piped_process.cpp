#include "internal/platform/piped_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "internal/base/os_error.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/process.h"
#include "internal/platform/spawn.h"

extern char** environ;

namespace velmar::platform {

using spawn::Fd;

namespace {

// How long StderrText waits for the rest of an ended program's standard error (a helper it left
// behind may hold the pipe open).
constexpr std::chrono::milliseconds kStderrSettle{500};

void SetBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

base::Result<std::pair<Fd, Fd>> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::Fail(base::OSError("pipe", "", errno));
  return std::pair{Fd(fds[0]), Fd(fds[1])};
}

// Search-path lookup that refuses what only a relative entry (the working folder) provides.
base::Result<std::string> ResolveProgram(const std::string& program) {
  VELMAR_ASSIGN_OR_RETURN(std::string path, LookPath(program));
  if (program.find('/') == std::string::npos && !path.starts_with('/')) {
    return base::Fail("exec: \"" + program + "\": cannot run executable found relative to current directory");
  }
  return path;
}

}  // namespace

struct PipedProcess::Impl {
  pid_t pid = -1;
  Fd pidfd;
  Fd input;   // our end of the socket pair on the child's standard input
  Fd output;  // read end of the child's standard output
  Fd errors;  // read end of the child's standard error, read by stderr_reader
  Fd wake;    // ends stderr_reader
  std::jthread stderr_reader;

  mutable std::mutex stderr_mu;  // guards stderr_text and stderr_ended
  mutable std::condition_variable stderr_changed;
  TailCapture stderr_text{64 * 1024};
  bool stderr_ended = false;

  std::mutex exit_mu;  // guards reaped against Kill, so a collected ID is never signalled
  bool reaped = false;
  std::atomic<bool> awaited = false;

  void ReadErrors() {
    ReadErrorStream();
    std::lock_guard lock(stderr_mu);
    stderr_ended = true;
    stderr_changed.notify_all();
  }

  void ReadErrorStream() {
    char buf[16 * 1024];
    for (;;) {
      pollfd fds[2] = {{errors.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const ssize_t n = ::read(errors.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lock(stderr_mu);
      (void)stderr_text.Write(std::string_view(buf, static_cast<size_t>(n)));
    }
  }

  // Waits for the end without collecting, so Kill cannot race with the reuse of the ID.
  bool WaitEnded(int timeout_ms) {
    if (pidfd.valid()) {
      pollfd p{pidfd.get(), POLLIN, 0};
      int rc;
      while ((rc = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
      }
      return rc > 0;
    }
    // Kernels without process descriptors: ask now and then. No context cuts this short: it is the
    // end of the child's use, bounded by the grace and then by the kill, and leaving early would
    // leave the child uncollected.
    for (int waited = 0;; waited += 20) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        return true;
      }
      if (timeout_ms >= 0 && waited >= timeout_ms) return false;
      ::usleep(20 * 1000);
    }
  }

  void Collect() {
    std::lock_guard lock(exit_mu);
    if (reaped) return;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  }

  void KillGroup() {
    std::lock_guard lock(exit_mu);
    if (!reaped) ::kill(-pid, SIGKILL);
  }
};

PipedProcess::PipedProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

base::Result<std::unique_ptr<PipedProcess>> PipedProcess::Start(const PipedProcessSpec& spec) {
  VELMAR_ASSIGN_OR_RETURN(const std::string program, ResolveProgram(spec.program));
  VELMAR_TRY(spawn::CheckWorkingFolder(spec.dir));
  VELMAR_ASSIGN_OR_RETURN(spawn::Channel input, spawn::MakeInputChannel());
  SetBlocking(input.parent.get());
  VELMAR_ASSIGN_OR_RETURN(auto output, MakePipe());
  VELMAR_ASSIGN_OR_RETURN(auto errors, MakePipe());
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return base::Fail(base::OSError("eventfd", "", errno));

  spawn::SpawnSetup setup;
  setup.FreshProcess();
  if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.dir.c_str());
  setup.Stream(STDIN_FILENO, input.child.get(), O_RDONLY);
  setup.Stream(STDOUT_FILENO, output.second.get(), O_WRONLY);
  setup.Stream(STDERR_FILENO, errors.second.get(), O_WRONLY);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  std::vector<std::string> argv_text{spec.program};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  const std::vector<std::string> env_text = spec.env ? *spec.env : EnvironmentWith({});
  std::vector<char*> argv = spawn::CStrings(argv_text);
  std::vector<char*> envp = spawn::CStrings(env_text);
  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
      rc != 0) {
    return base::Fail(base::OSError("fork/exec", program, rc));
  }

  auto impl = std::make_unique<Impl>();
  impl->stderr_text = TailCapture(spec.stderr_limit);
  impl->pid = pid;
  impl->pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  impl->input = std::move(input.parent);
  impl->output = std::move(output.first);
  impl->errors = std::move(errors.first);
  impl->wake = std::move(wake);
  Impl* raw = impl.get();
  impl->stderr_reader = std::jthread([raw] { raw->ReadErrors(); });
  return std::unique_ptr<PipedProcess>(new PipedProcess(std::move(impl)));
}

PipedProcess::~PipedProcess() {
  impl_->KillGroup();
  impl_->Collect();
  const uint64_t one = 1;
  (void)::write(impl_->wake.get(), &one, sizeof one);
  impl_->stderr_reader.join();
}

base::Status PipedProcess::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(impl_->input.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::OSError("write", "|1", errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Result<size_t> PipedProcess::Read(char* buf, size_t n) {
  for (;;) {
    const ssize_t got = ::read(impl_->output.get(), buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return base::Fail(base::OSError("read", "|0", errno));
  }
}

void PipedProcess::CloseInput() { ::shutdown(impl_->input.get(), SHUT_WR); }

void PipedProcess::Kill() { impl_->KillGroup(); }

void PipedProcess::AwaitExit(std::chrono::milliseconds grace) {
  if (impl_->awaited.exchange(true)) return;
  if (!impl_->WaitEnded(static_cast<int>(grace.count()))) {
    impl_->KillGroup();
    impl_->WaitEnded(-1);
  }
  impl_->Collect();
}

std::string PipedProcess::StderrText() const {
  bool ended = false;
  {
    std::lock_guard lock(impl_->exit_mu);
    ended = impl_->reaped;
  }
  std::unique_lock lock(impl_->stderr_mu);
  // Once the program has ended, what it wrote last may still be on its way through the pipe.
  if (ended) impl_->stderr_changed.wait_for(lock, kStderrSettle, [&] { return impl_->stderr_ended; });
  return std::string(impl_->stderr_text.Text());
}

pid_t PipedProcess::Pid() const { return impl_->pid; }

}  // namespace velmar::platform
