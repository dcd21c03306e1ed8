// The recognition client against the loopback stand-in of the recognition service.
#include "internal/speech/dashscope_transcriber.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "tests/support/recognition_standin.h"

namespace velmar::speech {
namespace {

using testsupport::RecognitionScript;
using testsupport::RecognitionStandIn;
using testsupport::RecognitionStep;

// The EXPECT only records a failed start and the function still has to return something, so it
// returns null. Each test therefore asserts the pointer before it dereferences it.
std::unique_ptr<RecognitionStandIn> startStandIn(RecognitionScript script = {}) {
  auto standin = RecognitionStandIn::Start(std::move(script));
  EXPECT_TRUE(standin) << standin.error().Text();
  return standin ? std::move(*standin) : nullptr;
}

// The blanks around the URL and the key are deliberate: every test that connects through this
// client also shows that both are trimmed. With an explicit Endpoint the workspace may stay empty,
// which is the default here.
DashScopeTranscriber clientOf(const RecognitionStandIn& standin, std::string workspace = "") {
  DashScopeTranscriber client;
  client.Endpoint = " " + standin.URL() + " ";
  client.APIKey = " k ";
  client.WorkspaceID = workspace;
  return client;
}

// Parses one recorded message that must be text. EXPECT does not leave the function, so the index
// is tested again before it is used, and a missing or unparsable frame comes back as an empty
// value for the caller's comparison to reject.
base::AnyJson textFrame(const testsupport::RecognitionSession& session, size_t index) {
  EXPECT_LT(index, session.Frames.size());
  if (index >= session.Frames.size()) return {};
  EXPECT_FALSE(session.Frames[index].Binary);
  auto json = base::ParseAnyJson(session.Frames[index].Data);
  EXPECT_TRUE(json);
  return json ? *json : base::AnyJson();
}

TEST(DashScopeTranscriber, TranscribeSpeaksTheTaskProtocol) {
  struct Case {
    std::string Name;
    std::string Workspace;
    TranscriptionRequest Request;
    std::string Format;
    std::vector<std::string> Hints;
    int SampleRate;
  };
  // The two sizes cover both ends of the chunking: 40000 bytes go out as 16384, 16384 and 7232,
  // while exactly 16384 bytes must give one message and no empty one after it. The first case
  // leaves format, rate and languages unset to show the defaults, the second sets all three.
  const std::vector<Case> cases = {
      {"defaults", "", {.Audio = std::string(40000, 'a')}, "pcm", {"zh", "en"}, 16000},
      {"with a workspace",
       " w ",
       {.Audio = std::string(16384, 'b'), .Format = "mp3", .SampleRate = 8000, .Languages = {"en"}},
       "mp3",
       {"en"},
       8000},
  };
  for (const Case& c : cases) {
    // One sentence ends during the audio and another is still in progress when the task finishes.
    // The expected "你好世界" shows that the unfinished sentence counts and that the trailing blank is
    // trimmed from the final text.
    auto standin =
        startStandIn({.OnFirstAudio = {RecognitionStep::Result("你好", true)},
                      .OnFinish = {RecognitionStep::Result("世界 "), RecognitionStep::TaskFinished()}});
    ASSERT_TRUE(standin);
    auto text = clientOf(*standin, c.Workspace).Transcribe(base::Context(), c.Request);
    ASSERT_TRUE(text) << c.Name << ": " << text.error().Text();
    EXPECT_EQ(*text, "你好世界") << c.Name;

    auto session = standin->EndedSession(0);
    ASSERT_TRUE(session) << session.error().Text();
    EXPECT_EQ(session->RequestHeaders.Get("Authorization"), "Bearer k");
    EXPECT_EQ(session->RequestHeaders.Get("User-Agent"), "velmar-go");
    // Presence is checked apart from the value, because Get gives "" for an absent header too:
    // without a workspace the header must be left out, not sent empty.
    EXPECT_EQ(session->RequestHeaders.Has("X-DashScope-WorkSpace"), !c.Workspace.empty()) << c.Name;
    EXPECT_EQ(session->RequestHeaders.Get("X-DashScope-WorkSpace"), c.Workspace.empty() ? "" : "w") << c.Name;
    EXPECT_EQ(session->CloseCode, 1000) << c.Name;

    base::AnyJson run = textFrame(*session, 0);
    // The client picks the task ID, so the test can only check its length and then reuse it in the
    // expected messages. That also proves that finish-task names the same task as run-task.
    const std::string task_id = run["header"].value("task_id", "");
    EXPECT_EQ(task_id.size(), 36u);
    // Whole objects are compared, so an unexpected extra key fails the test just as a missing one
    // does.
    base::AnyJson want_run = {
        {"header", {{"action", "run-task"}, {"task_id", task_id}, {"streaming", "duplex"}}},
        {"payload",
         {{"task_group", "audio"},
          {"task", "asr"},
          {"function", "recognition"},
          {"model", "paraformer-realtime-v2"},
          {"parameters",
           {{"format", c.Format},
            {"sample_rate", c.SampleRate},
            {"language_hints", c.Hints},
            {"punctuation_prediction_enabled", true}}},
          {"input", base::AnyJson::object()}}}};
    EXPECT_EQ(run, want_run) << c.Name;
    // Keys go out in the protocol's order.
    EXPECT_TRUE(session->Frames[0].Data.starts_with("{\"header\":{\"action\":\"run-task\",\"task_id\":"));

    // Division rounded up: (40000 + 16383) / 16384 = 3 and (16384 + 16383) / 16384 = 1. The 2
    // added below stands for run-task and finish-task, and the count is asserted because the loop
    // indexes by it.
    size_t expected_chunks = (c.Request.Audio.size() + 16383) / 16384;
    ASSERT_EQ(session->Frames.size(), expected_chunks + 2) << c.Name;
    std::string sent;
    for (size_t i = 1; i <= expected_chunks; ++i) {
      ASSERT_TRUE(session->Frames[i].Binary);
      // What remains is computed from the bytes collected so far, so only the last chunk may be
      // shorter.
      EXPECT_EQ(session->Frames[i].Data.size(),
                std::min<size_t>(16384, c.Request.Audio.size() - sent.size()));
      sent += session->Frames[i].Data;
    }
    EXPECT_EQ(sent, c.Request.Audio) << c.Name;
    base::AnyJson finish = textFrame(*session, expected_chunks + 1);
    EXPECT_EQ(
        finish,
        (base::AnyJson{{"header", {{"action", "finish-task"}, {"task_id", task_id}, {"streaming", "duplex"}}},
                       {"payload", {{"input", base::AnyJson::object()}}}}))
        << c.Name;
  }
}

// Seven service messages must yield three updates. "A" is reported; the heartbeat, the blank
// results (even the one that ends a sentence) and the binary message are passed over; "AB" ends
// the sentence and replaces "A"; "C" is appended to it as the sentence in progress, giving "ABC".
TEST(DashScopeTranscriber, StreamReportsTheGrowingText) {
  auto standin =
      startStandIn({.OnFirstAudio = {RecognitionStep::Result("A"), RecognitionStep::Heartbeat(),
                                     RecognitionStep::Result("  "), RecognitionStep::Result(" ", true),
                                     RecognitionStep::Binary(), RecognitionStep::Result("AB", true),
                                     RecognitionStep::Result("C")}});
  ASSERT_TRUE(standin);
  // The capacity of 4 holds both chunks, so the queue can be filled and closed before recognition
  // starts and no producer thread is needed. Closing it does not discard what is already queued.
  auto audio = std::make_shared<AudioQueue>(4);
  std::vector<TranscriptionUpdate> updates;
  ASSERT_TRUE(audio->TrySend(std::string(3200, '\0')));
  ASSERT_TRUE(audio->TrySend(""));
  audio->Close();
  // The handler runs on the calling task, so updates needs no lock.
  auto text = clientOf(*standin).StreamTranscribe(base::Context(), {.Audio = audio},
                                                  [&](const TranscriptionUpdate& update) -> base::Status {
                                                    updates.push_back(update);
                                                    return base::Ok();
                                                  });
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "ABC");
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0].Text, "A");
  EXPECT_FALSE(updates[0].Final);
  EXPECT_EQ(updates[1].Text, "AB");
  EXPECT_TRUE(updates[1].Final);
  EXPECT_EQ(updates[2].Text, "ABC");
  EXPECT_FALSE(updates[2].Final);
  auto session = standin->EndedSession(0);
  ASSERT_TRUE(session);
  // run-task, the one non-empty chunk, finish-task.
  EXPECT_EQ(session->Frames.size(), 3u);
}

TEST(DashScopeTranscriber, Failures) {
  struct Case {
    std::string Name;
    RecognitionScript Script;
    std::string Error;
    size_t AudioFrames;  // binary messages the stand-in received
  };
  // Texts are compared in full, so a cause that leaked into the message would fail the case. The
  // frame counts show the order of the protocol: when the task does not start, no audio has been
  // sent. A heartbeat alone is no result, so the text stays empty and the last error follows.
  const std::vector<Case> cases = {
      {"task-failed before task-started", {.FailToStart = true}, "阿里语音识别任务失败", 0},
      {"task-failed after audio",
       {.OnFirstAudio = {RecognitionStep::Result("A"), RecognitionStep::TaskFailed()}},
       "阿里语音识别任务失败",
       1},
      {"oversized message", {.OnFirstAudio = {RecognitionStep::Oversized()}}, "读取阿里语音识别结果失败", 1},
      {"nothing heard", {.OnFirstAudio = {RecognitionStep::Heartbeat()}}, "没有识别到语音内容", 1},
  };
  for (const Case& c : cases) {
    auto standin = startStandIn(c.Script);
    ASSERT_TRUE(standin);
    // "pcm" is the audio itself here, three bytes that fit in one binary message.
    auto text = clientOf(*standin).Transcribe(base::Context(), {.Audio = "pcm"});
    ASSERT_FALSE(text) << c.Name;
    EXPECT_EQ(text.error().Text(), c.Error) << c.Name;
    auto session = standin->EndedSession(0);
    ASSERT_TRUE(session) << c.Name;
    size_t binary = 0;
    for (const auto& frame : session->Frames) binary += frame.Binary ? 1 : 0;
    EXPECT_EQ(binary, c.AudioFrames) << c.Name;
  }
}

TEST(DashScopeTranscriber, RefusesBeforeConnecting) {
  DashScopeTranscriber unconfigured;
  unconfigured.WorkspaceID = "w";
  // Neither key nor audio is given, and the missing audio is what gets reported: that check comes
  // before the configuration check.
  EXPECT_EQ(unconfigured.Transcribe(base::Context(), {.Audio = ""}).error().Text(),
            "没有收到可识别的语音内容");
  EXPECT_EQ(unconfigured.Transcribe(base::Context(), {.Audio = "x"}).error().Text(),
            "请先配置阿里语音识别 API Key 和 Workspace ID");
  DashScopeTranscriber keyed;
  keyed.APIKey = "k";
  keyed.Endpoint = "ws://127.0.0.1:1/";
  // The default request holds a null queue, which counts as no audio and does not crash. The call
  // after it has audio and a key but no workspace, and gets as far as connecting because the
  // Endpoint is explicit.
  EXPECT_EQ(keyed.StreamTranscribe(base::Context(), {}, nullptr).error().Text(), "没有收到可识别的语音内容");
  EXPECT_EQ(keyed.Transcribe(base::Context(), {.Audio = "x"}).error().Text(), "连接阿里语音识别服务失败");
}

// The same deadline gives two errors, depending on what the sender is doing. While it still waits
// for audio, its own deadline error wins; once it has sent finish-task it has nothing left to
// fail, so the reading's failure is returned.
TEST(DashScopeTranscriber, DeadlineWhileAudioIsOpenIsTheDeadline) {
  struct Case {
    std::string Name;
    bool CloseAudio;  // the finish-task message went out before the deadline
    std::string Error;
  };
  const std::vector<Case> cases = {
      {"queue still open", false, "context deadline exceeded"},
      {"after finish-task", true, "读取阿里语音识别结果失败"},
  };
  for (const Case& c : cases) {
    // A service that never finishes.
    auto standin = startStandIn({.OnFinish = {}});
    ASSERT_TRUE(standin);
    // Time moves only through Advance, so the 60 s bound expires exactly when the test says so and
    // without real waiting.
    base::ManualClock clock(base::Time::FromUnix(1'700'000'000, 0));
    DashScopeTranscriber client = clientOf(*standin);
    client.Timeout = std::chrono::seconds(60);
    client.Clock = &clock;
    auto audio = std::make_shared<AudioQueue>(2);
    ASSERT_TRUE(audio->TrySend("pcm"));
    if (c.CloseAudio) audio->Close();
    std::optional<base::Result<std::string>> outcome;
    // StreamTranscribe blocks until the deadline, so it needs a thread of its own. outcome is
    // written there and read only after join; the thread is declared after everything it refers to
    // and so is destroyed first.
    std::jthread recognition(
        [&] { outcome = client.StreamTranscribe(base::Context(), {.Audio = audio}, nullptr); });
    // run-task and the chunk, and finish-task when the queue is closed.
    ASSERT_TRUE(standin->WaitForFrames(0, c.CloseAudio ? 3 : 2)) << c.Name;
    clock.Advance(std::chrono::seconds(60));
    recognition.join();
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome) << c.Name;
    EXPECT_EQ(outcome->error().Text(), c.Error) << c.Name;
  }
}

TEST(DashScopeTranscriber, DefaultEndpointIsTheWorkspacesHost) {
  DashScopeTranscriber client;
  client.WorkspaceID = " ws-1 ";
  EXPECT_EQ(client.endpoint(),
            "wss://ws-1." + std::string(kDashScopeRegionalDomain) + "/api-ws/v1/inference");
  // WorkspaceID is still set at this point, so this shows that an explicit Endpoint takes
  // precedence over the workspace's host.
  client.Endpoint = " ws://127.0.0.1:9/x ";
  EXPECT_EQ(client.endpoint(), "ws://127.0.0.1:9/x");
  EXPECT_EQ(client.model(), "paraformer-realtime-v2");
  client.Model = " m2 ";
  EXPECT_EQ(client.model(), "m2");
}

}  // namespace
}  // namespace velmar::speech
