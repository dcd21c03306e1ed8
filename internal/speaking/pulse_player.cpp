/*
 * Plays each utterance through a sound server stream owned by a render thread, which callers reach
 * only through state guarded by mu_. Start waits in Begin until that thread has opened the stream
 * or failed. After that, Write puts one block at a time into offered_ and sleeps until the render
 * loop has taken it, and CloseInput lets the loop play out and drain. run() then records the
 * outcome that Wait returns.
 */
#include "internal/speaking/pulse_player.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "internal/platform/pulse_playback.h"
#include "internal/speech/qwen_tts_synthesizer.h"

namespace velmar::speaking {
namespace {

constexpr std::string_view kSessionClosed = "语音输出会话已关闭";
constexpr std::string_view kOddAudio = "语音音频数据长度不完整";

class PulseSession final : public OutputSession {
 public:
  PulseSession(const base::Context& caller, std::string sink) : sink_(std::move(sink)) {
    std::tie(ctx_, cancel_) = base::WithCancel(caller);
  }
  // The join has to be explicit: task_ is declared before mu_ and changed_, so its own joining
  // destructor would run only after these were destroyed, while the thread might still use them.
  ~PulseSession() override {
    cancel_();
    if (task_.joinable()) task_.join();
  }

  // Starts the render task and waits for its start result, or for the caller's context.
  base::Status Begin(const base::Context& caller) {
    task_ = std::jthread([this] { run(); });
    auto wake = caller.OnDone([this] { notify(); });
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return started_.has_value() || caller.Done(); });
    // A start that succeeded wins even if the caller's context ended meanwhile; the render loop
    // then notices the cancellation itself.
    if (started_ && *started_) return {};
    lock.unlock();
    cancel_();
    if (auto err = caller.Err()) return base::Fail(*err);
    return *started_;
  }

  base::Status Write(std::string_view pcm) override {
    if (pcm.empty()) return {};
    // Held for the whole call, so that at most one block is on offer and a second Write cannot
    // replace one the task has not taken.
    std::lock_guard writing(write_mu_);
    auto wake = ctx_.OnDone([this] { notify(); });
    std::unique_lock lock(mu_);
    if (input_closed_ || ended_) return base::Fail(std::string(kSessionClosed));
    offered_.emplace(pcm);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !offered_ || ended_ || ctx_.Done(); });
    // Checked before the context and ended_: once the task has taken the bytes, the hand-over
    // counts as a success.
    if (!offered_) return {};
    // Withdraws the block, so that bytes reported as failed are not played later.
    offered_.reset();
    if (auto err = ctx_.Err()) return base::Fail(*err);
    return base::Fail(std::string(kSessionClosed));
  }

  base::Status CloseInput() override {
    std::lock_guard writing(write_mu_);
    std::lock_guard lock(mu_);
    input_closed_ = true;
    changed_.notify_all();
    return {};
  }

  base::Status Wait() override {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return ended_; });
    return outcome_;
  }

 private:
  // Takes mu_ although it changes nothing: a notification between a waiter's check of its
  // condition and its going to sleep would otherwise be lost.
  void notify() {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  }

  void run() {
    base::Status outcome = render();
    cancel_();
    std::lock_guard lock(mu_);
    // Still unset only if the stream could not be opened; Begin then gets the reason from here.
    // The copy must come before outcome is moved away.
    if (!started_) started_ = outcome;
    outcome_ = std::move(outcome);
    ended_ = true;
    changed_.notify_all();
  }

  base::Status render() {
    VELMAR_ASSIGN_OR_RETURN(
        std::unique_ptr<platform::PulsePlayback> playback,
        platform::PulsePlayback::Open(ctx_, sink_, {.SampleRate = speech::kSynthesisSampleRate, .Channels = 1}));
    {
      std::lock_guard lock(mu_);
      started_ = base::Status();
      changed_.notify_all();
    }
    std::string pending;
    bool closed = false, draining = false;
    for (;;) {
      if (auto err = ctx_.Err()) return base::Fail(*err);
      {
        std::lock_guard lock(mu_);
        if (offered_) {
          pending += *offered_;
          offered_.reset();
          changed_.notify_all();
        }
        if (input_closed_ && !closed && !offered_) {
          // Only even counts leave pending, so its parity at the close is that of the whole audio.
          if (pending.size() % 2 != 0) return base::Fail(std::string(kOddAudio));
          closed = true;
        }
      }
      if (pending.size() > 1) {
        // Rounds down to whole 2-byte samples: with 7 bytes writable and 5 pending it writes 4,
        // and the last byte waits for its other half.
        const size_t bytes = std::min(playback->Writable(), pending.size()) & ~size_t{1};
        if (bytes > 0) {
          VELMAR_TRY(playback->Write(std::string_view(pending).substr(0, bytes)));
          pending.erase(0, bytes);
        }
      }
      if (closed && pending.empty() && !draining) {
        VELMAR_TRY(playback->Drain());
        // Drain is asked for once; the loop keeps ticking until the server's buffer has run empty.
        draining = true;
      }
      if (draining && playback->Drained()) return {};
      VELMAR_TRY(playback->Tick());
    }
  }

  const std::string sink_;
  base::Context ctx_;
  base::CancelFunc cancel_;
  std::jthread task_;
  std::mutex write_mu_;  // serialises Write and CloseInput; a Write holds it until handed over
  std::mutex mu_;        // guards the hand-over and the session's state below
  std::condition_variable changed_;
  std::optional<std::string> offered_;      // bytes a Write hands over, until the task takes them
  bool input_closed_ = false;               // CloseInput was called
  bool ended_ = false;                      // the render task is over
  std::optional<base::Status> started_;     // the start result
  base::Status outcome_;                    // how rendering ended, once ended_
};

}  // namespace

base::Result<std::unique_ptr<OutputSession>> PulsePlayer::Start(const base::Context& ctx,
                                                                 const audioio::ResolvedOutput& output) const {
  auto session = std::make_unique<PulseSession>(ctx, output.UID);
  // If Begin fails, the session is destroyed on return, which cancels and joins its thread.
  VELMAR_TRY(session->Begin(ctx));
  return std::unique_ptr<OutputSession>(std::move(session));
}

}  // namespace velmar::speaking
