// The desktop pet's endpoints through the assembled API on a real loopback socket, over a real
// state.db and the process's event bus: the overview in each situation, its event stream, the
// chairman's reply as a delivered turn, and the open request's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "internal/api/desktoppet/overview.h"
#include "internal/api/event_stream_test_util.h"
#include "internal/assembly/local_api.h"
#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/desktoppet/candidates.h"
#include "internal/events/memory_bus.h"
#include "internal/store/conversation_test_util.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::api::desktoppet {
namespace {

using namespace std::chrono_literals;
using api::testing::Frame;
using api::testing::ParseFrames;
using base::Json;
using store::testing::At;

constexpr std::string_view kOverview = "/api/desktop-pet/overview";
constexpr std::string_view kEvents = "/api/desktop-pet/events";
constexpr std::string_view kReply = "/api/desktop-pet/reply";
constexpr std::string_view kOpen = "/api/desktop-pet/open";
constexpr std::string_view kOffice = "office-1";
constexpr std::string_view kAssistant = "assistant-1";

// Runs the assembled API on a loopback socket over a store in a temporary directory and an
// in-memory bus. Tests arrange a situation by writing to store_ directly and publishing on bus_,
// then look at it through HTTP. Writing to the store alone wakes no event stream; that takes a
// Publish afterwards.
class DesktopPetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    // The bus logs into bus_log_, where the stream test later looks for the warning about a full
    // subscriber buffer.
    bus_ = std::make_shared<events::MemoryBus>(logging::NewLogger("info", "text", bus_log_));
    ASSERT_NO_FATAL_FAILURE(Serve([this](const base::Context&, std::string_view url) -> base::Status {
      launched_.push_back(std::string(url));
      return launch_result_;
    }));
  }

  // The API assembled with this launcher of the pet, served on a new socket in place of the one
  // before; the handler counts the event streams that have ended.
  void Serve(DesktopPetLauncher launcher) {
    // The old socket's handler calls the old API's routes, so it has to go before server_ is
    // replaced.
    http_.reset();
    server_ =
        assembly::LocalAPI::New({.Store = store_, .Bus = bus_, .LaunchDesktopPet = std::move(launcher)});
    auto routes = server_->Routes();
    ASSERT_TRUE(routes);
    auto started = testsupport::LoopbackServer::Start([this, routes = *routes](auto& r, auto& w) {
      routes(r, w);
      // The events handler returns only once its stream is over, so counting after routes() counts
      // ended streams, not opened ones.
      if (r.Path() == kEvents) streams_ended_.fetch_add(1);
    });
    ASSERT_TRUE(started) << started.error().Text();
    http_ = std::move(*started);
  }

  // The assistant as the first-run screen leaves it: a generated profile, and with office the
  // chairman's office holding it beside an employee of another position.
  void Generate(bool office = true) {
    // The profile's portrait is assistant-02 while the office participant below has assistant-03,
    // so a test can see which of the two the overview took.
    ASSERT_TRUE(store_->UpdateSettings({}, [](domain::Settings s) {
      s.Company.Assistant.Generated = true;
      s.Company.Assistant.Name = "林知夏";
      s.Company.Assistant.Appearance = "assistant-02";
      return base::Result<domain::Settings>(std::move(s));
    }));
    if (!office) return;
    domain::Conversation c = store::testing::MakeConversation(std::string(kOffice));
    c.Kind = std::string(domain::kConversationKindCompany);
    // The assistant is listed first because the reply handler delivers to Participants.front().
    c.Participants = {{.ID = std::string(kAssistant), .Type = "executive_assistant", .Name = "林知夏",
                       .Title = "董事长助理", .Appearance = "assistant-03", .JoinedAt = At(0)},
                      {.ID = "clerk", .Type = "002", .Name = "小周", .JoinedAt = At(0)}};
    ASSERT_TRUE(store_->CreateConversation({}, c));
    // A second conversation, whose events must not reach the office's stream.
    ASSERT_TRUE(store_->CreateConversation({}, store::testing::MakeConversation("conv-other")));
  }

  void AddRun(const std::string& id, std::string_view agent, std::string_view status, int at) {
    ASSERT_TRUE(store_->CreateRun({}, store::testing::MakeRun(id, std::string(kOffice), std::string(agent), "", status, At(at))));
  }
  void AddMessage(const std::string& id, std::string_view agent, std::string_view role, std::string_view text, int at) {
    domain::Message m = store::testing::MakeMessage(id, std::string(kOffice), std::string(agent), role, "", At(at));
    // Empty text gives a message with no content block at all, not one with an empty block.
    m.Content = text.empty() ? std::vector<domain::ContentBlock>{}
                             : std::vector<domain::ContentBlock>{{.Type = "text", .Text = std::string(text)}};
    ASSERT_TRUE(store_->AddMessage({}, m));
  }
  void Publish(std::string_view conversation_id) {
    // Only the conversation id matters to the stream, which reads a fresh overview instead of
    // using the event's own content. The counter keeps the event ids distinct.
    domain::Event e = store::testing::MakeEvent("evt-" + std::to_string(++published_), "run-x",
                                                std::string(conversation_id), domain::kEventAssistantDelta, At(90));
    ASSERT_TRUE(bus_->Publish({}, e));
  }

  testsupport::HttpResponse Call(std::string_view method, std::string_view target, std::string_view body = "",
                                 std::string_view type = "application/json") {
    std::vector<std::pair<std::string, std::string>> headers;
    // A call without a body sends no Content-Type, whatever type was passed.
    if (!body.empty()) headers.emplace_back("Content-Type", std::string(type));
    auto resp = testsupport::Fetch(http_->Addr(), method, target, headers, body);
    EXPECT_TRUE(resp) << (resp ? "" : resp.error().Text());
    return resp ? *resp : testsupport::HttpResponse{};
  }
  // A request whose Host header names the main program by another name.
  testsupport::HttpResponse CallWithHost(std::string_view method, std::string_view target, std::string_view host) {
    // The request is written by hand so that Host can differ from the address that is dialled.
    auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
    EXPECT_TRUE(conn);
    EXPECT_TRUE(conn->Send(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " +
                           std::string(host) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    auto resp = conn->ReadResponse();
    EXPECT_TRUE(resp) << (resp ? "" : resp.error().Text());
    return resp ? *resp : testsupport::HttpResponse{};
  }
  Json Overview() {
    auto parsed = base::ParseJson(Call("GET", kOverview).body);
    EXPECT_TRUE(parsed);
    return parsed ? (*parsed)["overview"] : Json();
  }
  static std::string ErrorOf(const testsupport::HttpResponse& resp) {
    auto parsed = base::ParseJson(resp.body);
    // Falls back to the raw body, so that a failed comparison shows what the server really
    // answered.
    return parsed && parsed->contains("error") ? (*parsed)["error"].get<std::string>() : resp.body;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<testsupport::CapturingSink> bus_log_ = std::make_shared<testsupport::CapturingSink>();
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<events::MemoryBus> bus_;
  std::unique_ptr<assembly::LocalAPI> server_;
  // Declared after server_ and therefore destroyed before it: the socket's handler calls into that
  // API.
  std::unique_ptr<testsupport::LoopbackServer> http_;
  std::vector<std::string> launched_;
  base::Status launch_result_ = base::Ok();
  // Atomic because the test polls it while the stream's handler is still running.
  std::atomic<int> streams_ended_ = 0;
  int published_ = 0;
};

TEST_F(DesktopPetTest, BeforeTheAssistantExistsThePetAsksForItAndTheStreamEndsAfterOneEvent) {
  // Written out as text rather than compared as parsed JSON, so the order of the keys and the null
  // (not empty) bubbles are pinned as well. Without a conversation, openURL is the bare address
  // with no query.
  const std::string expected =
      R"({"assistantGenerated":false,"assistantAgentId":"","assistantName":"董事长助理","assistantTitle":"董事长助理",)"
      R"("assistantAppearance":"assistant-01","conversationId":"","status":"attention","headline":"请先生成董事长助理",)"
      R"("summary":"打开主界面完成董事长助理生成后，我会在桌面提醒你。","unreadCount":0,"openURL":"http://)" +
      http_->Addr() + R"(","bubbles":null})";
  testsupport::HttpResponse overview = Call("GET", kOverview);
  EXPECT_EQ(overview.status, 200);
  EXPECT_EQ(overview.body, R"({"overview":)" + expected + "}\n");

  // Call reads the body to its end, which works only because a stream without an office closes
  // itself after the first event.
  testsupport::HttpResponse stream = Call("GET", kEvents);
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(stream.Header("Content-Type"), "text/event-stream");
  // The overview comes before the type, in the order of the payload's JsonFields, and the frame
  // has no id line.
  EXPECT_EQ(stream.body, "event: desktop_pet.updated\ndata: {\"overview\":" + expected +
                             ",\"type\":\"desktop_pet.updated\"}\n\n");

  // The text itself is valid, so this 400 comes from the missing assistant and not from the checks
  // of the body.
  testsupport::HttpResponse reply = Call("POST", kReply, R"({"text":"你好"})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(ErrorOf(reply), "请先在主界面生成董事长助理");

  // Generated but without an office: the names now come from the profile, yet the status stays
  // "attention", with another summary.
  Generate(/*office=*/false);
  const Json without_office = Overview();
  EXPECT_EQ(without_office["assistantGenerated"], true);
  EXPECT_EQ(without_office["assistantName"], "林知夏") << "the profile's name";
  EXPECT_EQ(without_office["assistantAppearance"], "assistant-02");
  EXPECT_EQ(without_office["status"], "attention");
  EXPECT_EQ(without_office["summary"], "还没有找到董事长办公室会话，请回到主界面检查。");
  EXPECT_EQ(without_office["conversationId"], "");
}

TEST_F(DesktopPetTest, TheOfficeGivesTheAssistantItsStatusAndALinkToTheOffice) {
  Generate();
  // The link follows the Host header of the request, not the socket's real address, so a client
  // gets back the name it used itself.
  testsupport::HttpResponse renamed = CallWithHost("GET", kOverview, "localhost:9000");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  const Json overview = (*base::ParseJson(renamed.body))["overview"];
  EXPECT_EQ(overview["openURL"], "http://localhost:9000?conversation=office-1");
  EXPECT_EQ(overview["conversationId"], "office-1");
  EXPECT_EQ(overview["assistantAgentId"], kAssistant);
  EXPECT_EQ(overview["assistantAppearance"], "assistant-03") << "the participant's own portrait wins";
  EXPECT_EQ(overview["status"], "idle");
  EXPECT_EQ(overview["headline"], "暂无待处理事项");
  EXPECT_EQ(overview["bubbles"], nullptr);

  // Another participant's busy run never counts; the assistant's newest unfinished run decides.
  AddRun("run-c", "clerk", domain::kRunWaitingPermission, 9);
  // run-2 is made later than run-1, which makes it the newer one in every case below.
  AddRun("run-1", kAssistant, domain::kRunCompleted, 1);
  AddRun("run-2", kAssistant, domain::kRunCompleted, 2);
  struct Case {
    std::string_view older, newer, status, headline, summary;
  };
  // A finished newer run is passed over and the older one decides: waiting_permission then
  // cancelled gives "attention". An unfinished newer run hides the older one: waiting_permission
  // then queued gives "working". A cancelling run still counts as unfinished, and with both
  // completed the pet is idle.
  const Case cases[] = {
      {"completed", "completed", "idle", "暂无待处理事项", "需要时我会在这里提醒你。"},
      {"running", "completed", "working", "林知夏正在处理", "我正在整理董事长办公室的最新回复。"},
      {"completed", "running", "working", "林知夏正在处理", "我正在整理董事长办公室的最新回复。"},
      {"failed", "waiting_permission", "attention", "林知夏正在等待授权", "请打开主界面处理权限确认。"},
      {"waiting_permission", "queued", "working", "林知夏正在处理", "我正在整理董事长办公室的最新回复。"},
      {"waiting_permission", "cancelled", "attention", "林知夏正在等待授权", "请打开主界面处理权限确认。"},
      {"cancelling", "failed", "working", "林知夏正在处理", "我正在整理董事长办公室的最新回复。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.older) + " then " + std::string(c.newer));
    // The same two runs are rewritten for each case. Only their status changes, so their order in
    // time stays as created.
    for (auto [id, status] : {std::pair{"run-1", c.older}, std::pair{"run-2", c.newer}}) {
      domain::Run run = store_->GetRun({}, id).value();
      run.Status = std::string(status);
      ASSERT_TRUE(store_->UpdateRun({}, run));
    }
    const Json got = Overview();
    EXPECT_EQ(got["status"], c.status);
    EXPECT_EQ(got["headline"], c.headline);
    EXPECT_EQ(got["summary"], c.summary);
  }
}

TEST_F(DesktopPetTest, TheNewestAnswerWithTextBecomesTheOneBubble) {
  Generate();
  // 50 characters with line breaks and a run of spaces; 47 once white space is single spaces.
  const std::string answer = "今天的日程已经整理好了\n\n上午九点与财务部开会   下午两点审阅新品方案\n晚上七点客户晚宴请提前准备";
  AddMessage("m1", kAssistant, domain::kRoleAssistant, "  " + answer + "\n", 1);
  // m2, m3 and m4 are all newer than m1, and each is passed over for its own reason: m2 has only a
  // tool call and no text, m3 belongs to another agent, and m4 has the user's role.
  domain::Message tool_call_only = store::testing::MakeMessage("m2", std::string(kOffice), std::string(kAssistant),
                                                               domain::kRoleAssistant, "", At(2));
  tool_call_only.Content.clear();
  tool_call_only.ToolCalls = {{.ID = "call-1", .Name = "read_file"}};
  ASSERT_TRUE(store_->AddMessage({}, tool_call_only));
  AddMessage("m3", "clerk", domain::kRoleAssistant, "别人的回答", 3);
  AddMessage("m4", kAssistant, domain::kRoleUser, "董事长的新消息", 4);
  AddRun("run-1", kAssistant, domain::kRunRunning, 5);

  const Json bubbles = Overview()["bubbles"];
  ASSERT_EQ(bubbles.size(), 1u) << bubbles.dump();
  // The 47 characters exceed the limit of 42, so content keeps the first 42, up to "晚宴", and adds
  // "...". The detail loses only the white space around the answer and keeps its line breaks and
  // inner spaces. The status comes from the running run-1.
  EXPECT_EQ(bubbles[0], (Json{{"id", "m1"},
                              {"title", "林知夏"},
                              {"content", "今天的日程已经整理好了 上午九点与财务部开会 下午两点审阅新品方案 晚上七点客户晚宴..."},
                              {"detail", answer},
                              {"status", "working"},
                              {"closable", true}}));
}

TEST(DesktopPetBubbleSummary, WhiteSpaceRunsBecomeOneSpaceAndLongTextsAreCut) {
  // Forty Chinese characters and two Latin ones: 42 characters but 122 bytes in UTF-8, so a limit
  // counted in bytes would cut it. At 42 the text is unchanged; one more and the last is replaced
  // by "...", which makes the result 45 characters long. The last case shows that the ideographic
  // space U+3000 is white space too.
  const std::string forty_two = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十ab";
  const struct {
    std::string text, want;
  } cases[] = {
      {"", ""},
      {" \n\t ", ""},
      {"  早上好，\n\n  董事长\t！ ", "早上好， 董事长 ！"},
      {forty_two, forty_two},
      {forty_two + "c", forty_two + "..."},
      {"a\u3000b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopPetBubbleSummary(c.text), c.want) << c.text;
}

TEST_F(DesktopPetTest, TheStreamSendsAFreshOverviewAfterEachEventOfTheOfficeOnly) {
  Generate();
  // A raw connection, because this stream stays open while the test changes the store and
  // publishes.
  auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->SendRequest("GET", kEvents));
  auto head = conn->ReadHeader();
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(head->Header("Cache-Control"), "no-cache");
  std::vector<Frame> frames;
  // Reads on until the newest frame satisfies done. A chunk may hold any number of frames, so all
  // of them are collected and counted at the end.
  auto read_until = [&](const std::function<bool(const Json&)>& done) {
    while (frames.empty() || !done(frames.back().data["overview"])) {
      auto chunk = conn->ReadChunk();
      ASSERT_TRUE(chunk) << chunk.error().Text();
      for (Frame& f : ParseFrames(*chunk)) frames.push_back(std::move(f));
    }
  };
  // The handler subscribes before it writes the first frame, so once that frame has arrived no
  // later event of the office can be missed.
  read_until([](const Json& o) { return o["status"] == "idle"; });

  // Published ahead of the office's event: if the stream followed this conversation too, an extra
  // frame would arrive first and the count of three below would fail.
  Publish("conv-other");
  // The run is stored before the event is published, since the event makes the handler read the
  // store at once.
  AddRun("run-1", kAssistant, domain::kRunRunning, 1);
  Publish(kOffice);
  read_until([](const Json& o) { return o["status"] == "working"; });
  Publish("conv-other");
  AddMessage("m1", kAssistant, domain::kRoleAssistant, "整理好了", 2);
  Publish(kOffice);
  read_until([](const Json& o) { return o["bubbles"].is_array(); });
  // The three are the idle overview, the working one after run-1, and the one with the bubble
  // after m1.
  ASSERT_EQ(frames.size(), 3u) << "one event at once, then one per event of the office";
  for (const Frame& f : frames) {
    EXPECT_EQ(f.event, "desktop_pet.updated");
    // The frames carry no id, so a client has no position to resume from; each frame holds a whole
    // overview instead.
    EXPECT_EQ(f.id, "");
    EXPECT_EQ(f.data["type"], "desktop_pet.updated");
  }
  // run-1 is still running, so the bubble shows its status although the answer is already there.
  EXPECT_EQ(frames[2].data["overview"]["bubbles"][0]["status"], "working");

  conn->Close();
  // The server notices the closed connection in its own time, so the test polls, for five seconds
  // at most.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (streams_ended_.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(streams_ended_.load(), 1) << "the stream ends with its client";
  // A subscription left behind would fill up and be warned about.
  for (size_t i = 0; i <= events::kConversationSubscriberBuffer; ++i) Publish(kOffice);
  // The loop published one event more than the buffer holds, enough to overflow a subscription
  // that nobody reads.
  EXPECT_EQ(bus_log_->Text().find(events::kSubscriberBufferFullWarning), std::string::npos) << bus_log_->Text();
}

TEST_F(DesktopPetTest, AReplyBecomesAChairmanMessageToTheAssistantWithFullAccess) {
  struct Case {
    std::string body, type, error;
  };
  // In order: text that is blank once trimmed, broken JSON, a number in place of text, a
  // Content-Type other than JSON, and no body at all. Only the first gets as far as the check for
  // text.
  const Case refused[] = {
      {R"({"text":"  \n "})", "application/json", "请输入要发送给董事长助理的内容"},
      {R"({"text":)", "application/json", "请求格式不正确"},
      {R"({"text":1})", "application/json", "请求格式不正确"},
      {R"({"text":"你好"})", "text/plain", "请求格式不正确"},
      {"", "application/json", "请求格式不正确"},
  };
  // The assistant and office exist before the refused bodies are sent, so each 400 is due to the
  // body and not to a missing assistant.
  Generate();
  for (const Case& c : refused) {
    testsupport::HttpResponse resp = Call("POST", kReply, c.body, c.type);
    EXPECT_EQ(resp.status, 400) << c.body;
    EXPECT_EQ(ErrorOf(resp), c.error) << c.body;
  }

  // The spaces around the text are trimmed before delivery, so the stored message below has none.
  testsupport::HttpResponse sent = Call("POST", kReply, R"({"text":"  帮我约明天的会  "})");
  ASSERT_EQ(sent.status, 202) << sent.body;
  const Json answer = *base::ParseJson(sent.body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // The order of the keys is checked too, not only their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"message", "turnId", "runId"}));
  EXPECT_EQ(answer["message"]["agentId"], kAssistant);
  EXPECT_EQ(answer["message"]["role"], "user");
  EXPECT_EQ(answer["message"]["content"], (Json::array({{{"type", "text"}, {"text", "帮我约明天的会"}}})));
  EXPECT_FALSE(answer["runId"].get<std::string>().empty());
  // The returned turnId must name a turn that is really in the store, so the reply went through
  // the normal delivery of a message.
  auto turn = store_->GetConversationTurn({}, answer["turnId"].get<std::string>());
  ASSERT_TRUE(turn) << turn.error().Text();
  EXPECT_EQ(turn->AgentID, kAssistant);
  // The reply's body has no field for this mode; the handler always passes full access.
  EXPECT_EQ(turn->ToolPermissionMode, "full_access");
  EXPECT_EQ(turn->Source.Kind, "human");
  EXPECT_EQ(turn->Source.Channel, "chat");
}

TEST_F(DesktopPetTest, OpenStartsThePetAtTheRequestsAddressAndReportsTheLaunchersError) {
  testsupport::HttpResponse opened = CallWithHost("POST", kOpen, "localhost:9000");
  EXPECT_EQ(opened.status, 200);
  EXPECT_EQ(opened.body, "{\"message\":\"秘书桌宠已打开\",\"started\":true}\n");
  // The pet is given the bare address, without the conversation query that openURL carries.
  EXPECT_EQ(launched_, std::vector<std::string>{"http://localhost:9000"});

  // Whatever kind of failure kept the pet from starting, the open failed.
  const std::pair<base::Error, std::string> failures[] = {
      {::velmar::desktoppet::kErrExecutableNotFound, "没有找到 velmar-pet 可执行文件，请先构建桌宠程序"},
      {base::kCanceled, "context canceled"},
      {base::Error::New("exec format error"), "exec format error"},
  };
  // The handler gives every launch error the internal kind, so even a cancelled launch answers
  // 500, with the launcher's own text after the prefix.
  for (const auto& [failure, text] : failures) {
    launch_result_ = base::Fail(failure);
    testsupport::HttpResponse failed = Call("POST", kOpen, "{}");
    EXPECT_EQ(failed.status, 500) << text;
    EXPECT_EQ(ErrorOf(failed), "打开秘书桌宠失败：" + text);
  }

  // Serving again with an empty launcher replaces the API; the handler then answers before trying
  // any launch.
  ASSERT_NO_FATAL_FAILURE(Serve(nullptr));
  testsupport::HttpResponse none = Call("POST", kOpen, "{}");
  EXPECT_EQ(none.status, 500);
  EXPECT_EQ(ErrorOf(none), "当前版本没有配置秘书桌宠启动器");
}

TEST_F(DesktopPetTest, ThePetPageOfTheShellMayReadTheOverview) {
  // withCrossOrigin by itself passes a GET of any origin on to its next handler, so the 403 for
  // the second origin pins a check the assembled API makes beyond that function.
  for (const auto& [origin, allowed] : {std::pair{"velmar://localhost", true}, std::pair{"http://evil.test", false}}) {
    auto resp = testsupport::Fetch(http_->Addr(), "GET", kOverview, {{"Origin", origin}});
    ASSERT_TRUE(resp);
    // Another site's page is refused even a read, before the handler.
    EXPECT_EQ(resp->status, allowed ? 200 : 403) << origin;
    if (!allowed) {
      EXPECT_EQ(resp->body, "{\"error\":\"origin not allowed\"}\n");
    }
    // An allowed origin is echoed back by name and never as "*"; a refused one gets no such
    // header, which reads here as an empty string.
    EXPECT_EQ(resp->Header("Access-Control-Allow-Origin"), allowed ? origin : "") << origin;
  }
}

}  // namespace
}  // namespace velmar::api::desktoppet
