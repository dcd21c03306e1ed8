#include "internal/speaking/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "internal/speaking/pulse_player.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sound_server.h"
#include "tests/support/synthesis_standin.h"

namespace velmar::speaking {
namespace {

using testsupport::SynthesisScript;
using testsupport::SynthesisStep;

// A quarter of a second of tone, in four deltas.
SynthesisScript ToneScript(int samples = 6000) {
  const std::string tone = testsupport::SineTone(samples);
  SynthesisScript script{.OnCommit = {}};
  // With two bytes a sample, 6000 samples are 12,000 bytes and make four deltas of 3000. The tone
  // needs at least four bytes, since a piece of 0 would keep the loop from advancing; a length not
  // divisible by four adds a short fifth delta.
  const size_t piece = tone.size() / 4;
  for (size_t at = 0; at < tone.size(); at += piece) script.OnCommit.push_back(SynthesisStep::Delta(tone.substr(at, piece)));
  script.OnCommit.push_back(SynthesisStep::Done());
  return script;
}

// Each test gets servers of its own, so a removed sink or a stopped server does not reach the next
// test. A failed ASSERT in SetUp keeps the test body from running.
class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::SoundServer::Start();
    ASSERT_TRUE(server.has_value()) << server.error().Text();
    server_ = std::move(*server);
    // The variable can be set only now, when the server's address is known, and has to be set
    // before a playback stream is opened.
    pulse_.emplace("PULSE_SERVER", server_->Address().c_str());
    auto standin = testsupport::SynthesisStandIn::Start(ToneScript());
    ASSERT_TRUE(standin.has_value()) << standin.error().Text();
    standin_ = std::move(*standin);
  }

  // The real synthesis client against the stand-in.
  Synthesizer StandInSynthesizer() const {
    speech::QwenTTSSynthesizer client{.Endpoint = standin_->URL(), .APIKey = "k"};
    // Captures the client by value, because the returned function outlives this call.
    return [client](const base::Context& ctx, const speech::SynthesisRequest& request,
                    const speech::AudioChunkHandler& handler) { return client.Stream(ctx, request, handler); };
  }
  Request SpeakOn(std::string device, std::string text = "你好") const {
    return {.Text = std::move(text), .AgentID = "agent-1", .OutputDeviceID = std::move(device),
            .Synthesize = StandInSynthesizer()};
  }

  std::unique_ptr<testsupport::SoundServer> server_;
  std::optional<testsupport::ScopedEnvVar> pulse_;
  std::unique_ptr<testsupport::SynthesisStandIn> standin_;
  // Has its own slot, separate from that of ProcessService.
  const Service service_;
};

TEST_F(Playback, PlaysTheSynthesisOnTheChosenSink) {
  // Recording starts before Speak, so that the beginning of the tone is not missed.
  auto recording = server_->RecordMonitor("velmar_test");
  ASSERT_TRUE(recording.has_value()) << recording.error().Text();
  standin_->SetScript(ToneScript(12000));
  // The blanks around the device ID must not keep it from being found, and those around the text
  // are not counted: 说一句话 is 4 characters.
  auto spoken = service_.Speak(base::Context::Background(), SpeakOn(" pulse-sink:velmar_test ", "  说一句话 "));
  ASSERT_TRUE(spoken.has_value()) << spoken.error().Text();
  EXPECT_EQ(spoken->DeviceName, "Velmar_Test");
  EXPECT_EQ(spoken->Characters, 4);

  const std::string heard = (*recording)->Finish();
  const size_t audible = testsupport::AudibleSamples(heard);
  // The bounds are 9600 and 14,400 samples. Playing at half or twice the right rate would land
  // outside them.
  EXPECT_GT(audible, 12000 * 8 / 10) << "about one sample heard per sample synthesised";
  EXPECT_LT(audible, 12000 * 12 / 10);
  auto level = testsupport::MeanVolume(heard);
  ASSERT_TRUE(level.has_value()) << level.error().Text();
  EXPECT_GT(*level, -60.0) << "not silence";

  auto session = standin_->EndedSession(0);
  ASSERT_TRUE(session.has_value()) << session.error().Text();
}

// The cases share one service, so a failed Speak that kept the slot would leave the next case
// waiting for ever. Each expected error belongs to a different step: resolving the device,
// playing, or synthesising.
TEST_F(Playback, Outcomes) {
  struct Case {
    std::string name;
    std::string device;
    SynthesisScript script;
    std::optional<base::Error> error;  // nullopt: spoken
    std::string device_name;
  };
  const std::string tone = testsupport::SineTone(2400);
  const std::vector<Case> cases = {
      {"the default output", "", ToneScript(), std::nullopt, "系统默认输出"},
      {"an odd total byte count", "pulse-sink:velmar_test",
       {.OnCommit = {SynthesisStep::Delta(tone), SynthesisStep::Delta("\x01"), SynthesisStep::Done()}},
       kErrSpeechPlaybackFailed},
      {"a synthesis failure after audio", "pulse-sink:velmar_test",
       {.OnCommit = {SynthesisStep::Delta(tone), SynthesisStep::Error("InternalError", "boom")}},
       kErrSpeechSynthesisFailed},
      {"an output that is not there", "pulse-sink:nope", ToneScript(), audioio::kErrAudioDeviceNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin_->SetScript(c.script);
    auto spoken = service_.Speak(base::Context::Background(), SpeakOn(c.device));
    if (c.error) {
      ASSERT_FALSE(spoken.has_value());
      EXPECT_TRUE(base::Is(spoken.error(), *c.error)) << spoken.error().Text();
    } else {
      ASSERT_TRUE(spoken.has_value()) << spoken.error().Text();
      EXPECT_EQ(spoken->DeviceName, c.device_name);
    }
  }

  // Without a Synthesize function the call is refused before it takes the slot or looks up a
  // device.
  auto none = service_.Speak(base::Context::Background(), Request{.Text = "x"});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "语音合成服务不可用");
}

// Speak has to close the input and wait even though the synthesis failed; the error alone would
// not show whether the tone was played. At least 4800 of its 6000 samples must be audible in the
// recording.
TEST_F(Playback, AudioBeforeASynthesisFailureIsStillHeard) {
  auto recording = server_->RecordMonitor("velmar_test");
  ASSERT_TRUE(recording.has_value()) << recording.error().Text();
  standin_->SetScript({.OnCommit = {SynthesisStep::Delta(testsupport::SineTone(6000)),
                                    SynthesisStep::Error("InternalError", "boom")}});
  auto spoken = service_.Speak(base::Context::Background(), SpeakOn("pulse-sink:velmar_test"));
  ASSERT_FALSE(spoken.has_value());
  EXPECT_TRUE(base::Is(spoken.error(), kErrSpeechSynthesisFailed));
  EXPECT_GT(testsupport::AudibleSamples((*recording)->Finish()), 6000u * 8 / 10);
}

TEST_F(Playback, ARemovedSinkAndAStoppedServer) {
  // Takes the sink away while the server keeps running, so the failure comes from resolving the
  // device and not from the player.
  ASSERT_TRUE(server_->Pactl({"unload-module", "module-null-sink"}).has_value());
  auto removed = service_.Speak(base::Context::Background(), SpeakOn("pulse-sink:velmar_test"));
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(base::Is(removed.error(), audioio::kErrAudioDeviceNotFound));

  server_->Stop();
  // The empty ID stands for the default output. The expected error is the one Speak gives when the
  // player cannot start a session, not a resolver's error.
  auto stopped = service_.Speak(base::Context::Background(), SpeakOn(""));
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(base::Is(stopped.error(), kErrSpeechPlaybackFailed)) << stopped.error().Text();
  // Covers both calls above: each one failed before Speak reached the synthesizer.
  EXPECT_TRUE(standin_->Sessions().empty()) << "nothing is synthesised without a player";
}

TEST_F(Playback, OneUtteranceAtATime) {
  std::atomic<bool> first_returned = false;
  std::atomic<bool> second_started_early = false;
  Request second = SpeakOn("pulse-sink:velmar_test");
  second.Synthesize = [&, inner = second.Synthesize](const base::Context& ctx, const speech::SynthesisRequest& r,
                                                    const speech::AudioChunkHandler& h) {
    if (!first_returned) second_started_early = true;
    return inner(ctx, r, h);
  };
  standin_->SetScript(ToneScript(12000));
  auto first = std::async(std::launch::async, [&] {
    auto spoken = service_.Speak(base::Context::Background(), SpeakOn("pulse-sink:velmar_test"));
    first_returned = true;
    return spoken;
  });
  ASSERT_TRUE(standin_->WaitForMessages(0, 1)) << "the first utterance is under way";
  auto later = std::async(std::launch::async, [&] { return service_.Speak(base::Context::Background(), second); });
  ASSERT_TRUE(first.get().has_value());
  ASSERT_TRUE(later.get().has_value());
  EXPECT_FALSE(second_started_early) << "the second synthesis began before the first utterance was heard out";
  EXPECT_EQ(standin_->Sessions().size(), 2u);
}

// Cancels once while Speak waits for the slot and once while it plays. Both must give the
// context's error, not a playback or synthesis failure.
TEST_F(Playback, CancellingAWaitingAndAPlayingUtterance) {
  std::promise<void> release_first, first_wrote;
  Request holding = SpeakOn("pulse-sink:velmar_test");
  // Writes 20 ms of tone, reports it and then blocks, which holds the slot for as long as the test
  // needs.
  holding.Synthesize = [&](const base::Context&, const speech::SynthesisRequest&, const speech::AudioChunkHandler& h) {
    base::Status written = h(testsupport::SineTone(480));
    first_wrote.set_value();
    release_first.get_future().wait();
    return written;
  };
  auto first = std::async(std::launch::async, [&] { return service_.Speak(base::Context::Background(), holding); });
  first_wrote.get_future().wait();

  auto [waiting_ctx, cancel_waiting] = base::WithCancel(base::Context::Background());
  auto waiting = std::async(std::launch::async, [&, ctx = waiting_ctx] { return service_.Speak(ctx, SpeakOn("")); });
  // It does not matter whether the other thread is already waiting: the slot stays taken until
  // release_first is set, so the cancelled context is the only way out.
  cancel_waiting();
  auto cancelled = waiting.get();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(base::Is(cancelled.error(), base::kCanceled));
  // Set only after the waiting call has returned. The first utterance then has to finish normally,
  // untouched by the other's cancellation.
  release_first.set_value();
  ASSERT_TRUE(first.get().has_value());

  // Ten seconds of audio, cancelled once the first of it was handed over.
  auto [playing_ctx, cancel_playing] = base::WithCancel(base::Context::Background());
  Request long_one = SpeakOn("pulse-sink:velmar_test");
  long_one.Synthesize = [&, cancel = cancel_playing](const base::Context&, const speech::SynthesisRequest&,
                                                    const speech::AudioChunkHandler& h) {
    // 240,000 samples at 24,000 a second are ten seconds. The write returns once the render task
    // has taken them, not once they were heard, so the cancellation finds nearly all of them
    // unplayed.
    base::Status written = h(testsupport::SineTone(240000));
    cancel();
    return written;
  };
  auto stopped = service_.Speak(playing_ctx, long_one);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(base::Is(stopped.error(), base::kCanceled));
}

// Checks the session's contract at its edges: an empty write, a repeated close, and a write after
// the end.
TEST_F(Playback, SessionEnds) {
  auto session = PulsePlayer().Start(base::Context::Background(), {.ID = "pulse-sink:velmar_test",
                                                                    .Name = "Velmar_Test",
                                                                    .UID = "velmar_test"});
  ASSERT_TRUE(session.has_value()) << session.error().Text();
  EXPECT_TRUE((*session)->Write("").has_value());
  EXPECT_TRUE((*session)->Write(testsupport::SineTone(240)).has_value());
  EXPECT_TRUE((*session)->CloseInput().has_value());
  EXPECT_TRUE((*session)->CloseInput().has_value()) << "a second close succeeds too";
  EXPECT_TRUE((*session)->Wait().has_value());
  // The closed input is enough to refuse this write, which returns at once instead of waiting for
  // a render task that is over.
  EXPECT_FALSE((*session)->Write(testsupport::SineTone(240)).has_value()) << "no write after the end";

  // The stream is opened on the render thread, so this also shows that Start waits for that result
  // and passes the failure on.
  auto missing = PulsePlayer().Start(base::Context::Background(), {.UID = "no_such_sink"});
  EXPECT_FALSE(missing.has_value()) << "a sink the server does not have cannot be opened";
}

}  // namespace
}  // namespace velmar::speaking
