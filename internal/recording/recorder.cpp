#include "internal/recording/recorder.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "internal/audioio/ffmpeg_path.h"
#include "internal/base/text.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/process.h"

namespace velmar::recording {
namespace {

namespace fs = std::filesystem;

// A child started in a session of its own: its ID is its process group's.
class OsRecorderProcess final : public RecorderProcess {
 public:
  explicit OsRecorderProcess(pid_t pid) : pid_(pid) {}

  base::Status Interrupt() override {
    std::lock_guard lock(mu_);
    if (collected_) return {};
    if (::kill(-pid_, SIGINT) == 0) return {};
    if (::kill(-pid_, SIGKILL) == 0) return {};
    return base::Fail("结束录音进程失败");
  }

  void Kill() override {
    std::lock_guard lock(mu_);
    if (!collected_) ::kill(-pid_, SIGKILL);
  }

  base::Status Wait() override {
    // Signals stay safe until the entry is collected: until then the ID cannot name another process.
    platform::AwaitProcessExit(pid_);
    std::lock_guard lock(mu_);
    platform::CollectExitedProcess(pid_);
    collected_ = true;
    return {};
  }

 private:
  const pid_t pid_;
  std::mutex mu_;  // orders the signals before the collection of the child
  bool collected_ = false;
};

// One running capture: a task that waits for the program and a watcher that hands on the files.
class FFmpegSession final : public RecorderSession {
 public:
  FFmpegSession(std::unique_ptr<RecorderProcess> process, std::string segment_dir, std::chrono::milliseconds poll)
      : process_(std::move(process)),
        segment_dir_(std::move(segment_dir)),
        poll_(poll),
        segments_(std::make_shared<SegmentQueue>(kSegmentQueueCapacity)) {
    waiter_ = std::jthread([this] {
      base::Status ended = process_->Wait();
      std::lock_guard lock(mu_);
      wait_err_ = std::move(ended);
      exited_ = true;
      changed_.notify_all();
    });
    watcher_ = std::jthread([this] { watch(); });
  }

  // A session still running when its owner lets go is ended with its whole group.
  ~FFmpegSession() override {
    process_->Kill();
    segments_->Close();
    waiter_.join();
    watcher_.join();
  }

  std::shared_ptr<SegmentQueue> Segments() const override { return segments_; }

  base::Status Stop(const base::Context& ctx) override {
    std::call_once(interrupt_once_, [this] {
      {
        std::lock_guard lock(mu_);
        stop_requested_ = true;
      }
      (void)process_->Interrupt();
    });
    base::Context::Registration wake = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      changed_.notify_all();
    });
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return done_ || ctx.Done(); });
    if (!done_) return base::Fail(*ctx.Err());
    return stop_requested_ ? base::Status{} : wait_err_;
  }

  void Kill() override { process_->Kill(); }

 private:
  void watch() {
    for (;;) {
      {
        std::unique_lock lock(mu_);
        if (changed_.wait_for(lock, poll_, [this] { return exited_; })) break;
      }
      emitSegments(false);
    }
    // ffmpeg has ended: every file it left is finished.
    emitSegments(true);
    segments_->Close();
    std::lock_guard lock(mu_);
    done_ = true;
    changed_.notify_all();
  }

  // ffmpeg writes one segment after another, so a file is finished once a later one exists or
  // ffmpeg has ended.
  void emitSegments(bool ended) {
    std::error_code ec;
    std::vector<std::pair<int64_t, fs::path>> files;
    // Stepped with an error code: a range-for's increment throws when reading the folder fails.
    for (fs::directory_iterator it(segment_dir_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const fs::path& path = it->path();
      if (path.extension() != ".wav" || emitted_.contains(path.filename().string())) continue;
      const std::optional<int64_t> index = base::ParseDigits(path.stem().string());
      if (!index) continue;  // not ffmpeg's, or a number no segment reaches
      files.emplace_back(*index, path);
    }
    if (ec) return;
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.second.filename() < b.second.filename(); });
    int64_t newest = -1;
    for (const auto& [index, path] : files) newest = std::max(newest, index);
    for (const auto& [index, path] : files) {
      if (!ended && index == newest) continue;
      struct stat status {};
      if (::stat(path.c_str(), &status) != 0 || status.st_size <= 0) continue;
      emitted_.insert(path.filename().string());
      const base::Time modified =
          base::Time::FromUnix(status.st_mtim.tv_sec, static_cast<int32_t>(status.st_mtim.tv_nsec));
      if (!segments_->Send(base::Context::Background(),
                           {.Index = index, .AudioPath = path.string(), .StartedAt = modified, .EndedAt = modified}))
        return;
    }
  }

  std::unique_ptr<RecorderProcess> process_;
  const std::string segment_dir_;
  const std::chrono::milliseconds poll_;
  std::shared_ptr<SegmentQueue> segments_;
  std::set<std::string> emitted_;  // the watcher's own
  std::once_flag interrupt_once_;
  std::mutex mu_;  // guards the four fields below
  std::condition_variable changed_;
  bool exited_ = false;
  bool done_ = false;
  bool stop_requested_ = false;
  base::Status wait_err_;
  std::jthread waiter_;
  std::jthread watcher_;
};

}  // namespace

base::Result<std::unique_ptr<RecorderProcess>> runFFmpegCommand(const std::string& program,
                                                                const std::vector<std::string>& args) {
  VELMAR_ASSIGN_OR_RETURN(pid_t pid, platform::StartDetachedProcess({.program = program, .args = args}));
  return std::make_unique<OsRecorderProcess>(pid);
}

std::vector<std::string> FFmpegRecorder::args(const std::string& input_device, const std::string& segment_dir) const {
  const std::string system(base::TrimSpace(options_.GOOS));
  std::string input(base::TrimSpace(input_device));
  std::string format = "avfoundation";
  if (system == "linux") {
    format = "pulse";
    if (input.empty()) input = "default";
  } else {
    if (system == "windows") format = "dshow";
    if (input.empty()) input = ":0";
  }
  const int seconds = options_.SegmentSeconds < 1 ? kDefaultSegmentSeconds : options_.SegmentSeconds;
  return {"-hide_banner", "-loglevel", "error", "-y", "-f", format, "-i", input,
          "-ac", "1", "-ar", "16000", "-f", "segment", "-segment_time", std::to_string(seconds),
          "-reset_timestamps", "1", (fs::path(segment_dir) / "%06d.wav").string()};
}

base::Result<std::shared_ptr<RecorderSession>> FFmpegRecorder::Start(const base::Context&,
                                                                     const RecorderStartRequest& request) const {
  VELMAR_TRY(platform::MakeDirectories(request.SegmentDirectory, 0700));
  std::string ffmpeg = options_.FFmpegPath;
  if (!options_.RunCommand || base::TrimSpace(ffmpeg).empty()) {
    VELMAR_ASSIGN_OR_RETURN(ffmpeg, audioio::ResolveFFmpegPath(options_.FFmpegPath));
  }
  const RecorderCommand& run = options_.RunCommand ? options_.RunCommand : RecorderCommand(&runFFmpegCommand);
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<RecorderProcess> process,
                          run(ffmpeg, args(request.InputDevice, request.SegmentDirectory)));
  const auto poll = options_.PollInterval > std::chrono::milliseconds::zero() ? options_.PollInterval : kDefaultPollInterval;
  return std::make_shared<FFmpegSession>(std::move(process), request.SegmentDirectory, poll);
}

}  // namespace velmar::recording
