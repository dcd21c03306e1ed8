// The spoken reply on the running program: a completed run's final reply synthesised by the
// loopback stand-in of the realtime synthesis service and pushed live on the conversation stream,
// read by the eventsource client of npm; nothing of it is stored, a failure only says so, and a
// shutdown ends a push that still waits on the service.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/http_client.h"
#include "tests/support/synthesis_standin.h"
#include "tests/support/tinyproxy.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;
using testsupport::SynthesisStep;

// Markdown whose marks and line breaks must not be spoken: the heading and the two items come out
// as "标题 第一项 第二项", which is the text the first test expects at the service.
constexpr std::string_view kReply = "# 标题\n\n- 第一项\n- 第二项";
// Distinctive on purpose: the first test looks for it in the Authorization header and then
// searches the program's whole output for it.
constexpr std::string_view kKey = "tts-secret-key-123";

// One event the reader printed: its type, its "id:" ("-" for none) and its data.
struct Heard {
  // Kept in full, such as "speech.audio.chunk", because the tests compare these names with the
  // event names on the stream.
  std::string Type;
  std::string ID;
  // A default AnyJson when the printed data did not parse, so a garbled event still shows up in
  // the list and fails the comparison of its payload.
  base::AnyJson Data;
};

class SpeechPushProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(VELMAR_BROWSER_DIR "/node_modules/eventsource"))
        << "run scripts/install-deps.sh to install the node test peers";
    StartModel();
    // The default script answers the commit with three audio pieces and a normal end. Tests that
    // need a failure or a silent service replace it through SetScript before they call Serve.
    auto standin = testsupport::SynthesisStandIn::Start(
        {.OnCommit = {SynthesisStep::Delta("pcm-1"), SynthesisStep::Delta("pcm-2"), SynthesisStep::Delta("pcm-3"),
                      SynthesisStep::Done()}});
    ASSERT_TRUE(standin) << standin.error().Text();
    standin_ = std::move(*standin);
    // The rows go straight into the store before the program is started. The participant and the
    // employee refer to each other (p1 and e1) and both carry the leader role. The speech events
    // later name the participant, p1, as their agentId.
    Seed([](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林", .IsLeader = true}};
      domain::Employee e{.ID = "e1", .ParticipantID = "p1", .ConversationID = "conv-1", .TeamID = "T0001", .Name = "小林"};
      e.Role = std::string(domain::kEmployeeRoleTeamLeader);
      e.Status = std::string(domain::kEmployeeStatusActive);
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。"};
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
  }

  // The reader goes first, then the server, whose exit code must be 0, so each test that leaves
  // its server running also checks an orderly shutdown. A test that ended the server itself either
  // sets stopped_ or resets serving_ to skip that part.
  void TearDown() override {
    if (reader_) {
      reader_->Signal(SIGTERM);
      reader_->Wait(10s);
    }
    if (serving_ && !stopped_) {
      serving_->child.Signal(SIGTERM);
      EXPECT_EQ(serving_->child.Wait(10s), 0) << serving_->child.Output();
    }
    ModelProgram::TearDown();
  }

  void Serve(std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> env = Offline();
    env["VELMAR_TTS_API_KEY"] = std::string(kKey);
    env["VELMAR_TTS_ENDPOINT"] = standin_->URL();
    // Applied last so that a test's values win over the defaults above, for example an empty
    // VELMAR_TTS_API_KEY to take the key away or another endpoint.
    for (auto& [k, v] : extra) env[k] = v;
    serving_.emplace(StartServing(env));
    ASSERT_TRUE(serving_->health.has_value()) << serving_->child.Output();
    // The last argument names the events to listen for, since EventSource delivers a named event
    // just to listeners registered under that name. A new speech event type has to be added here
    // before Speech can report it.
    auto reader = testsupport::ChildProcess::Start(
        VELMAR_NODE,
        {VELMAR_BROWSER_DIR "/event_stream_reader.mjs",
         "http://127.0.0.1:" + std::to_string(port_) + "/api/conversations/conv-1/events",
         "speech.audio.start,speech.audio.chunk,speech.audio.done,speech.audio.error"},
        {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}}, home_.File("reader.log"));
    ASSERT_TRUE(reader.has_value());
    reader_.emplace(std::move(*reader));
    // Waits for the open stream, not merely for the started process; otherwise the first events of
    // a push could be sent before anyone listens.
    ASSERT_TRUE(Until([&] { return reader_->Output().find("OPEN") != std::string::npos; })) << reader_->Output();
  }

  // Asks the leader; the model answers with reply.
  void Ask(std::string_view reply) {
    // Set before the message is posted, because the run may ask the model as soon as the message
    // is accepted. The 200 below does not mean the run has finished; callers wait for an event or
    // for the run's status.
    model_->SetFallback(OpenAIScript::TextAnswer(reply));
    auto sent = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "POST", "/api/conversations/conv-1/messages",
                                   {{"Content-Type", "application/json"}}, base::Json{{"content", "念一下"}}.dump());
    ASSERT_TRUE(sent && sent->status == 200) << (sent ? sent->body : sent.error().Text());
  }

  static bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    // One more look after the deadline, so a condition that came true during the last 20 ms sleep
    // still counts.
    return done();
  }

  // The speech events the reader printed, in order.
  std::vector<Heard> Speech() const {
    std::vector<Heard> heard;
    std::istringstream in(reader_->Output());
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("EVENT speech.")) continue;
      // The data may itself contain spaces, so the split can give more than four fields. It serves
      // to measure the first three; the data is then cut from the line as a whole.
      std::vector<std::string_view> fields = base::Split(line, ' ');
      if (fields.size() < 4) continue;
      // Lengths of the first three fields plus the three spaces after them. For "EVENT
      // speech.audio.done - {...}" that is 5 + 17 + 1 + 3 = 26, the index of the opening brace.
      const size_t data_at = fields[0].size() + fields[1].size() + fields[2].size() + 3;
      heard.push_back({std::string(fields[1]), std::string(fields[2]),
                       base::ParseAnyJson(line.substr(data_at)).value_or(base::AnyJson())});
    }
    return heard;
  }
  // Waits until a speech event of the given type was printed; the events so far.
  std::vector<Heard> SpeechUntil(std::string_view type) const {
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a timeout the events heard so far are still returned, and the caller's
    // comparison shows what was missing.
    EXPECT_TRUE(Until([&] {
      for (const Heard& h : Speech()) {
        if (h.Type == type) return true;
      }
      return false;
    })) << reader_->Output()
        << serving_->child.Output();
    return Speech();
  }
  // Order and repeats are kept, so comparing the result with a full list also catches an extra,
  // missing or misplaced chunk.
  static std::vector<std::string> Types(const std::vector<Heard>& heard) {
    std::vector<std::string> types;
    for (const Heard& h : heard) types.push_back(h.Type);
    return types;
  }
  // The assistant message of the last completed run.
  std::string ReplyID() {
    // Waits for exactly one completed run, so this fits tests that ask once. If the wait gives
    // another count the result is empty, which the caller must check.
    return WaitSql("SELECT COUNT(*) FROM runs WHERE status = 'completed';", "1") == "1"
               ? Sql("SELECT id FROM messages WHERE role = 'assistant' ORDER BY created_at DESC LIMIT 1;")
               : "";
  }

  std::unique_ptr<testsupport::SynthesisStandIn> standin_;
  // Empty until Serve fills it, and emptied again by the test that restarts the program for each
  // case; TearDown reads that as nothing left to stop.
  std::optional<Serving> serving_;
  std::optional<testsupport::ChildProcess> reader_;
  // Set by a test that has already ended the program and checked its exit code, so TearDown does
  // not signal it a second time.
  bool stopped_ = false;
};

TEST_F(SpeechPushProgram, ACompletedRunIsSpokenLiveAndNothingIsStored) {
  Serve({});
  Ask(kReply);
  const std::vector<Heard> heard = SpeechUntil("speech.audio.done");
  ASSERT_EQ(Types(heard), (std::vector<std::string>{"speech.audio.start", "speech.audio.chunk", "speech.audio.chunk",
                                                    "speech.audio.chunk", "speech.audio.done"}))
      << reader_->Output();
  const std::string message_id = ReplyID();
  ASSERT_FALSE(message_id.empty());
  // The stream's envelope (type, runId, conversationId, createdAt) around the event's payload.
  auto with = [&](std::string type, base::AnyJson payload) {
    payload.update({{"messageId", message_id}, {"agentId", "p1"}, {"type", type}, {"conversationId", "conv-1"}});
    return payload;
  };
  // These two fields differ from run to run, so they are dropped before the exact comparison. The
  // run id is compared with the database separately below.
  auto payload = [](base::AnyJson data) {
    data.erase("runId");
    data.erase("createdAt");
    return data;
  };
  EXPECT_EQ(payload(heard[0].Data),
            with("speech.audio.start", {{"sampleRate", 24000}, {"channels", 1}, {"playbackMode", "queue"}}));
  // Chunk indexes start at 1, so here they match both the position in heard, after the start event
  // at 0, and the number in the audio. The first chunk carries "pcm-1" as the Base64 text
  // cGNtLTE=.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(payload(heard[i].Data),
              with("speech.audio.chunk", {{"audio", base::Base64Encode("pcm-" + std::to_string(i))},
                                          {"index", i}}));
  }
  EXPECT_EQ(payload(heard[4].Data), with("speech.audio.done", {{"chunks", 3}}));
  EXPECT_EQ(heard[0].Data.value("runId", ""), Sql("SELECT id FROM runs;"));
  // A client sends the last id it saw back when it reconnects, and a live event is not in the
  // events table to resume from.
  for (const Heard& h : heard) EXPECT_EQ(h.ID, "-") << "a live event carries no id: " << h.Type;

  auto session = standin_->EndedSession(0);
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(session->Target, "/rt?model=qwen3-tts-flash-realtime");
  EXPECT_EQ(session->RequestHeaders.Get("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(session->RequestHeaders.Get("User-Agent"), "velmar-go");
  std::vector<base::AnyJson> sent;
  for (const std::string& m : session->Messages) sent.push_back(base::ParseAnyJson(m).value_or(base::AnyJson()));
  // The whole conversation with the service in order: settings first, then the text, the commit
  // that triggers the audio, and the finish. Comparing complete messages means an additional
  // field, such as instructions, fails the test too.
  const std::vector<base::AnyJson> want = {
      {{"type", "session.update"},
       {"session",
        {{"mode", "commit"},
         {"voice", "Cherry"},
         {"language_type", "Chinese"},
         {"response_format", "pcm"},
         {"sample_rate", 24000}}}},
      {{"type", "input_text_buffer.append"}, {"text", "标题 第一项 第二项"}},
      {{"type", "input_text_buffer.commit"}},
      {{"type", "session.finish"}}};
  EXPECT_EQ(sent, want) << "the default settings' instructions are not sent to the default model";

  EXPECT_EQ(Sql("SELECT COUNT(*) FROM events WHERE type LIKE 'speech.audio%';"), "0");
  // Every synthesis line names the service and the text; the key is in none.
  const std::string log = serving_->child.Output();
  EXPECT_EQ(log.find(kKey), std::string::npos) << log;
  int lines = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("实时语音合成") == std::string::npos) continue;
    ++lines;
    // text_chars counts characters, not bytes: eight Chinese characters and two spaces make 10,
    // while the same text takes 26 bytes in UTF-8. It also measures the text as spoken, not the
    // Markdown reply.
    for (std::string_view attr : {"component=speech", "provider=qwen-tts-realtime",
                                  "model=qwen3-tts-flash-realtime", "text_chars=10"}) {
      EXPECT_NE(line.find(attr), std::string::npos) << attr << " missing in: " << line;
    }
    if (line.find("实时语音合成收到首个音频片段") != std::string::npos) {
      // "pcm-1" is five bytes, so the logged size is that of the decoded audio; its Base64 form
      // would be eight.
      EXPECT_NE(line.find("chunk_bytes=5"), std::string::npos) << line;
    }
  }
  // The fixed count also makes sure the loop above really checked something; with no matching
  // lines its expectations would never run.
  EXPECT_EQ(lines, 7) << log;
}

// The service reached by a name the proxy variables cover connects through the proxy.
TEST_F(SpeechPushProgram, SynthesisConnectsThroughTheEnvironmentsProxy) {
  const std::optional<std::string> name = testsupport::TinyProxy::LoopbackHostName();
  if (!testsupport::TinyProxy::Program() || !name) GTEST_SKIP() << "needs tinyproxy and a host name on 127.0.0.1";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  std::string endpoint = standin_->URL();
  endpoint.replace(endpoint.find("127.0.0.1"), 9, *name);
  const std::string host_port = endpoint.substr(5, endpoint.rfind('/') - 5);  // between "ws://" and "/rt"
  Serve({{"VELMAR_TTS_ENDPOINT", endpoint}, {"HTTP_PROXY", (*proxy)->URL()}, {"NO_PROXY", "127.0.0.1,localhost"}});
  Ask(kReply);
  EXPECT_EQ(Types(SpeechUntil("speech.audio.done")).back(), "speech.audio.done");
  EXPECT_EQ((*proxy)->Tunnels(host_port), 1u) << (*proxy)->Log();
}

TEST_F(SpeechPushProgram, AFailureAfterThreeChunksEndsWithTheUsersMessage) {
  // Appended before Serve so the program starts with it. The first test, which leaves the setting
  // out, sees "queue" in the same field.
  std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app) << "textToSpeech:\n"
                                                                           "  playbackMode: interrupt\n";
  standin_->SetScript({.OnCommit = {SynthesisStep::Delta("a"), SynthesisStep::Delta("b"), SynthesisStep::Delta("c"),
                                    SynthesisStep::Error("E1", "bad")}});
  Serve({});
  Ask("好的");
  const std::vector<Heard> heard = SpeechUntil("speech.audio.error");
  ASSERT_EQ(Types(heard), (std::vector<std::string>{"speech.audio.start", "speech.audio.chunk", "speech.audio.chunk",
                                                    "speech.audio.chunk", "speech.audio.error"}))
      << reader_->Output();
  EXPECT_EQ(heard[0].Data.value("playbackMode", ""), "interrupt");
  // The reader gets a general message; neither the service's code "E1" nor its text "bad" is part
  // of it.
  EXPECT_EQ(heard[4].Data.value("error", ""), "文字转语音失败，请稍后重试");
  EXPECT_EQ(Sql("SELECT status FROM runs;"), "completed") << "a failed speech leaves the run alone";
}

TEST_F(SpeechPushProgram, AnHttpsEndpointWithoutAWorkspaceFailsWithoutAConnection) {
  Serve({{"VELMAR_TTS_ENDPOINT", "https://x"}});
  Ask(kReply);
  const std::vector<Heard> heard = SpeechUntil("speech.audio.error");
  // The start event goes out before the configuration problem is reported, so a client has to
  // expect an error directly after a start, with no chunk between.
  ASSERT_EQ(Types(heard), (std::vector<std::string>{"speech.audio.start", "speech.audio.error"})) << reader_->Output();
  EXPECT_EQ(heard[1].Data.value("error", ""), "请先配置阿里语音合成 API Key 和 Workspace ID");
  EXPECT_TRUE(standin_->Sessions().empty());
}

TEST_F(SpeechPushProgram, NothingIsSpokenWhenSpeechIsOffOrTheReplyIsCode) {
  struct Case {
    std::string Name;
    std::string ConfigLines;
    std::map<std::string, std::string> Env;
    std::string Reply;
  };
  const std::vector<Case> cases = {
      {"speech disabled", "textToSpeech:\n  enabled: false\n", {}, "好的"},
      {"no key anywhere", "", {{"VELMAR_TTS_API_KEY", ""}}, "好的"},
      {"only a fenced code block", "", {}, "```sh\nls\n```"},
  };
  const std::string config = (home_.path() / ".velmar" / "config.yaml").string();
  std::stringstream base_config;
  // Each case adds its lines to this first copy. Appending to the file instead would carry
  // "enabled: false" from the first case into the later ones, which would then be silent for the
  // wrong reason.
  base_config << std::ifstream(config).rdbuf();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(config) << base_config.str() << c.ConfigLines;
    Serve(c.Env);
    Ask(c.Reply);
    ASSERT_EQ(WaitSql("SELECT COUNT(*) FROM runs WHERE status = 'completed';", "1"), "1");
    // The shutdown wait awaits every push, so once the program has ended cleanly whatever a push
    // would have said has been said.
    serving_->child.Signal(SIGTERM);
    EXPECT_EQ(serving_->child.Wait(10s), 0) << serving_->child.Output();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(StateDB()).parent_path() / "clean-shutdown"));
    EXPECT_TRUE(Speech().empty()) << reader_->Output();
    EXPECT_EQ(serving_->child.Output().find("实时语音合成"), std::string::npos) << serving_->child.Output();
    reader_->Signal(SIGTERM);
    reader_->Wait(10s);
    reader_.reset();
    serving_.reset();
    // A fresh database for each case, since the wait above expects a count of exactly one
    // completed run. SQLite's -wal and -shm files go with it, because a leftover log does not
    // belong to the new database. This has to follow the program's exit.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(StateDB() + suffix);
    // A marker left by this case would satisfy the next case's check even if that shutdown were
    // not clean.
    std::filesystem::remove(std::filesystem::path(StateDB()).parent_path() / "clean-shutdown");
    // The removed database held the rows from SetUp, so the same conversation and leader are
    // created again for the next case.
    Seed([](store::SQLiteStore& s) {
      domain::Conversation conv = store::testing::MakeConversation("conv-1");
      conv.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林", .IsLeader = true}};
      domain::Employee e{.ID = "e1", .ParticipantID = "p1", .ConversationID = "conv-1", .TeamID = "T0001", .Name = "小林"};
      e.Role = std::string(domain::kEmployeeRoleTeamLeader);
      e.Status = std::string(domain::kEmployeeStatusActive);
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。"};
      return s.CreateConversation({}, conv) && s.CreateEmployee({}, e);
    });
  }
  EXPECT_TRUE(standin_->Sessions().empty());
}

TEST_F(SpeechPushProgram, ShutdownEndsAPushThatWaitsOnTheService) {
  standin_->SetScript({.OnCommit = {}});  // holds after the text is committed
  Serve({});
  Ask(kReply);
  SpeechUntil("speech.audio.start");
  // The three messages are the settings, the text and the commit. Waiting for them makes the
  // signal arrive while the push is waiting for audio that the empty script never sends, not while
  // it is still connecting.
  ASSERT_TRUE(standin_->WaitForMessages(0, 3)) << "the text was committed";
  const std::filesystem::path mark = std::filesystem::path(StateDB()).parent_path() / "clean-shutdown";
  serving_->child.Signal(SIGTERM);
  EXPECT_EQ(serving_->child.Wait(10s), 0) << serving_->child.Output();
  stopped_ = true;
  EXPECT_TRUE(std::filesystem::exists(mark)) << "every tracked job ended within the shutdown bound";
  EXPECT_TRUE(standin_->EndedSession(0)) << "the push's connection was closed";
}

}  // namespace
}  // namespace velmar
