// The desktop pet and the workspace folder choices on the running velmar: the pet's overview and
// event stream before and after the assistant exists, the chairman's reply reaching the assistant
// (the scriptable model server keeps it working), the pet started from a stub velmar-pet script
// and watched through /proc, and zenity's folder dialog on a virtual display driven by xdotool.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/http_client.h"
#include "tests/support/openai_server.h"
#include "tests/support/proc_table.h"
#include "tests/support/virtual_display.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using testsupport::EventuallyTrue;
using testsupport::OpenAIScript;
using testsupport::ProcessesWithArgument;

// Raw views over string literals, so they last as long as the program and can go to Call and Fetch
// as they are.
constexpr std::string_view kOverview = "/api/desktop-pet/overview";
constexpr std::string_view kEvents = "/api/desktop-pet/events";
constexpr std::string_view kReply = "/api/desktop-pet/reply";
constexpr std::string_view kOpen = "/api/desktop-pet/open";
// Writes beside the running program wait for its locks rather than fail.
const std::string kWaitForLock = ".timeout 5000\n";

struct Answer {
  int status = 0;
  std::string body;
  Json json;
  // Empty both when the body was no JSON object and when it has no "error", so comparing it with
  // an expected text also covers an answer of the wrong shape. An "error" that is no string makes
  // get throw.
  std::string Error() const { return json.is_object() && json.contains("error") ? json["error"].get<std::string>() : ""; }
};

class PetProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    working_folder_ = work_.path().string();
  }

  // The pets are killed here because they outlive the program that started them. The negative pid
  // addresses the process group the pet leads, so the sleep running under the stub's shell goes
  // with it.
  void TearDown() override {
    for (const std::string& stub : stubs_) {
      for (pid_t pid : ProcessesWithArgument(stub)) ::kill(-pid, SIGKILL);
    }
    Stop();
    ModelProgram::TearDown();
  }

  // Starts the program with Offline() plus env. insert keeps an entry that is already there, so a
  // key set by Offline() wins over the same key in env. The child is stored before the health
  // check is asserted: the failure text needs its output, and TearDown then still stops it.
  void Serve(std::map<std::string, std::string> env = {}) {
    std::map<std::string, std::string> all = Offline();
    all.insert(env.begin(), env.end());
    auto [child, health] = StartServing(all);
    velmar_.emplace(std::move(child));
    ASSERT_TRUE(health.has_value()) << velmar_->Output();
  }
  // Ends the program with SIGTERM and expects exit code 0 within ten seconds. A second call does
  // nothing, because velmar_ is reset: a test may stop the program itself, and TearDown calls this
  // again.
  void Stop() {
    if (!velmar_) return;
    velmar_->Signal(SIGTERM);
    EXPECT_EQ(velmar_->Wait(10s), 0) << velmar_->Output();
    velmar_.reset();
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  // One request on a connection of its own. A failed request is reported here and gives status 0,
  // so the caller's status check fails as well. A body that does not parse, such as the event
  // stream's, leaves json null while body keeps the text.
  Answer Call(std::string_view method, std::string_view target, std::string_view body = "",
              std::string_view type = "application/json") {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!body.empty()) headers.emplace_back("Content-Type", std::string(type));
    auto resp = testsupport::Fetch(Addr(), method, target, headers, body);
    EXPECT_TRUE(resp) << (resp ? "" : resp.error().Text());
    if (!resp) return {};
    auto parsed = base::ParseJson(resp->body);
    return {resp->status, resp->body, parsed ? *parsed : Json()};
  }
  Answer Post(std::string_view target, const Json& body) { return Call("POST", target, base::EncodeJson(body)); }
  // Asks the program anew at every call, so the polling checks see the state of that moment rather
  // than a copy.
  Json Overview() { return Call("GET", kOverview).json["overview"]; }

  // The executive assistant from the built-in profile (the model's answer is no profile), in its
  // office in the folder "office" of the home.
  std::string Generate() {
    // The folder must be there before the call names it as the workspace. The queued answer is
    // used up by the generation, which makes it the model's first request; the returned id is that
    // of the office's conversation.
    const std::string office = home_.File("office");
    fs::create_directories(office);
    model_->Enqueue(OpenAIScript::TextAnswer("不是档案"));
    Answer made = Post("/api/settings/company/assistant/generate", Json{{"workspace_path", office}});
    EXPECT_EQ(made.status, 201) << made.body;
    return made.json["conversation"]["id"].get<std::string>();
  }

  // A pet that runs until it is killed.
  std::string Stub(const fs::path& path) {
    // The temporary stream is closed at the end of its statement, before the file is made
    // executable: Linux refuses to execute a file that is still open for writing. The path is
    // remembered so that TearDown finds the pets by it.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
    fs::permissions(path, fs::perms(0755));
    stubs_.push_back(path.string());
    return path.string();
  }
  // Finds pets by the script's path among their arguments, since the kernel runs a "#!" script as
  // /bin/sh with that path. The list is the one from the last poll, and empty when the time ran
  // out.
  std::vector<pid_t> WaitForPets(const std::string& stub) {
    std::vector<pid_t> pets;
    EXPECT_TRUE(EventuallyTrue([&] { return !(pets = ProcessesWithArgument(stub)).empty(); })) << stub;
    return pets;
  }

  testsupport::TempDir work_;
  std::optional<testsupport::ChildProcess> velmar_;
  std::vector<std::string> stubs_;
};

TEST_F(PetProgram, BeforeTheAssistantExistsThePetAsksForIt) {
  Serve();
  Answer overview = Call("GET", kOverview);
  ASSERT_EQ(overview.status, 200);
  // Compared byte by byte, so the order of the keys, the null for no bubbles and the final line
  // break are part of what is checked. The same text is used again inside the event below.
  const std::string expected =
      R"({"assistantGenerated":false,"assistantAgentId":"","assistantName":"董事长助理","assistantTitle":"董事长助理",)"
      R"("assistantAppearance":"assistant-01","conversationId":"","status":"attention","headline":"请先生成董事长助理",)"
      R"("summary":"打开主界面完成董事长助理生成后，我会在桌面提醒你。","unreadCount":0,"openURL":"http://)" +
      Addr() + R"(","bubbles":null})";
  EXPECT_EQ(overview.body, "{\"overview\":" + expected + "}\n");

  // One event, and the stream ends: the pet polls until an office exists.
  Answer stream = Call("GET", kEvents);
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(stream.body, "event: desktop_pet.updated\ndata: {\"overview\":" + expected +
                             ",\"type\":\"desktop_pet.updated\"}\n\n");

  Answer reply = Post(kReply, Json{{"text", "你好"}});
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.Error(), "请先在主界面生成董事长助理");

  auto from_pet = testsupport::Fetch(Addr(), "GET", kOverview, {{"Origin", "http://velmar.localhost"}});
  ASSERT_TRUE(from_pet);
  EXPECT_EQ(from_pet->Header("Access-Control-Allow-Origin"), "http://velmar.localhost");
}

TEST_F(PetProgram, TheChairmansReplyKeepsTheAssistantWorkingAndItsAnswerBecomesABubble) {
  Serve();
  const std::string office = Generate();

  // The address by which the request came is the one the link opens.
  auto conn = testsupport::RawHttpConn::Dial(Addr());
  ASSERT_TRUE(conn);
  // Written by hand because the Host header has to differ from the address dialled: the link must
  // come out with port 9000, on which this program was not reached.
  ASSERT_TRUE(conn->Send("GET /api/desktop-pet/overview HTTP/1.1\r\nHost: localhost:9000\r\nConnection: close\r\n\r\n"));
  auto renamed = conn->ReadResponse();
  ASSERT_TRUE(renamed);
  const Json idle = (*base::ParseJson(renamed->body))["overview"];
  EXPECT_EQ(idle["openURL"], "http://localhost:9000?conversation=" + office);
  EXPECT_EQ(idle["assistantGenerated"], true);
  EXPECT_EQ(idle["assistantName"], "顾清禾");
  EXPECT_EQ(idle["status"], "idle");
  EXPECT_EQ(idle["headline"], "暂无待处理事项");
  EXPECT_EQ(idle["bubbles"], nullptr);

  // The stream follows the office from here on.
  auto stream = testsupport::RawHttpConn::Dial(Addr());
  ASSERT_TRUE(stream);
  // Opened before the reply is sent and read only at the end of the test. The frames sent
  // meanwhile wait in the connection, so the first one still shows the idle state.
  ASSERT_TRUE(stream->SendRequest("GET", kEvents));
  auto head = stream->ReadHeader();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("Connection"), "keep-alive");

  // The first body is valid JSON whose text is nothing but spaces, the second breaks off in the
  // middle; they get different messages under the same status 400.
  for (const auto& [body, error] : {std::pair{R"({"text":"   "})", "请输入要发送给董事长助理的内容"},
                                    std::pair{R"({"text":)", "请求格式不正确"}}) {
    Answer refused = Call("POST", kReply, body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.Error(), error) << body;
  }

  // 50 characters with line breaks and a run of spaces, held back until the test lets it finish.
  const std::string answer = "今天的日程已经整理好了\n\n上午九点与财务部开会   下午两点审阅新品方案\n晚上七点客户晚宴请提前准备";
  // The text goes out at once, then the answer stalls before its finish until ReleaseStalls below.
  // That keeps the run streaming while the checks in between change the database.
  model_->Enqueue(OpenAIScript().Text(answer).Stall().Finish("stop").Done());
  // The spaces around the text are there to be trimmed: the stored message below has none.
  Answer sent = Post(kReply, Json{{"text", " 今天有什么安排？ "}});
  ASSERT_EQ(sent.status, 202) << sent.body;
  const std::string run = sent.json["runId"].get<std::string>();
  const std::string turn = sent.json["turnId"].get<std::string>();
  EXPECT_EQ(sent.json["message"]["content"][0]["text"], "今天有什么安排？");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.toolPermissionMode'), json_extract(value_json, '$.source.kind'), "
                "json_extract(value_json, '$.source.channel') FROM conversation_turns WHERE id = '" + turn + "'"),
            "full_access|human|chat");

  // Two, because generating the assistant was the first request and this turn is the second.
  ASSERT_TRUE(model_->WaitForRequests(2));
  ASSERT_TRUE(EventuallyTrue([&] { return Overview()["status"] == "working"; })) << velmar_->Output();
  EXPECT_EQ(Overview()["headline"], "顾清禾正在处理");

  // A newer finished run does not hide the older one still streaming.
  Sql(kWaitForLock + "INSERT INTO runs SELECT 'run-newer', conversation_id, agent_id, 'completed', "
      "json_set(value_json, '$.id', 'run-newer', '$.status', 'completed'), '9999-01-01T00:00:00Z' "
      "FROM runs WHERE id = '" + run + "'");
  // The inserted run is dated in the year 9999, so an overview taken from the latest run alone
  // would not read "working" here.
  EXPECT_EQ(Overview()["status"], "working");
  // The status stands both in the column and inside value_json, so both are changed together and
  // the row stays consistent whichever of them is read.
  Sql(kWaitForLock + "UPDATE runs SET status = 'waiting_permission', value_json = json_set(value_json, '$.status', "
      "'waiting_permission') WHERE id = '" + run + "'");
  const Json waiting = Overview();
  EXPECT_EQ(waiting["status"], "attention");
  EXPECT_EQ(waiting["headline"], "顾清禾正在等待授权");
  // The invented run goes before the real one may finish, so the overviews that follow rest on the
  // real run.
  Sql(kWaitForLock + "DELETE FROM runs WHERE id = 'run-newer'");

  model_->ReleaseStalls();
  // The bubble and the idle status are awaited one after the other, as they need not appear in the
  // same overview.
  ASSERT_TRUE(EventuallyTrue([&] { return Overview()["bubbles"].is_array(); })) << velmar_->Output();
  ASSERT_TRUE(EventuallyTrue([&] { return Overview()["status"] == "idle"; })) << velmar_->Output();
  const Json bubble = Overview()["bubbles"][0];
  // Each run of line breaks or spaces becomes one space, which turns the 50 characters into 47;
  // the first 42 are kept and "..." follows. The detail below is the answer unchanged.
  EXPECT_EQ(bubble["content"], "今天的日程已经整理好了 上午九点与财务部开会 下午两点审阅新品方案 晚上七点客户晚宴...");
  EXPECT_EQ(bubble["detail"], answer);
  EXPECT_EQ(bubble["title"], "顾清禾");

  // Each frame is a whole overview; the last one shows the answer.
  std::vector<Json> frames;
  // Reads on until a frame carries the answer. A chunk may hold several frames, each ended by an
  // empty line; a chunk with an unfinished frame fails the test. The data starts 7 characters
  // after the first line break, the length of "\ndata: " counted from the break itself.
  while (frames.empty() || !frames.back()["bubbles"].is_array()) {
    auto chunk = stream->ReadChunk();
    ASSERT_TRUE(chunk) << chunk.error().Text();
    for (std::string_view rest = *chunk; !rest.empty();) {
      const size_t end = rest.find("\n\n");
      ASSERT_NE(end, std::string_view::npos);
      const std::string_view frame = rest.substr(0, end);
      ASSERT_TRUE(frame.starts_with("event: desktop_pet.updated\ndata: ")) << frame;
      const Json data = *base::ParseJson(frame.substr(frame.find('\n') + 7));
      EXPECT_EQ(data["type"], "desktop_pet.updated");
      frames.push_back(data["overview"]);
      rest.remove_prefix(end + 2);
    }
  }
  EXPECT_EQ(frames.front()["status"], "idle");
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Json& o) { return o["status"] == "working"; }));
}

TEST_F(PetProgram, OpenStartsOnePetThatOutlivesTheProgram) {
  // The stub lies in the build output below the program's working folder, one of the places where
  // it is looked for.
  const std::string stub = Stub(work_.path() / "dist" / "linux-amd64" / "velmar-pet");
  Serve();
  // Two opens at the same time must share one pet, and the one that finds it already started still
  // answers "started":true. Both answers are collected before the pets are counted.
  auto first = std::async(std::launch::async, [&] { return Post(kOpen, Json::object()); });
  auto second = std::async(std::launch::async, [&] { return Post(kOpen, Json::object()); });
  for (Answer opened : {first.get(), second.get()}) {
    EXPECT_EQ(opened.status, 200);
    EXPECT_EQ(opened.body, "{\"message\":\"秘书桌宠已打开\",\"started\":true}\n");
  }
  std::vector<pid_t> pets = WaitForPets(stub);
  ASSERT_EQ(pets.size(), 1u);
  const pid_t pet = pets.front();
  EXPECT_EQ(testsupport::ProcessArgv(pet),
            (std::vector<std::string>{"/bin/sh", stub, "--server", "http://" + Addr()}));
  // The pet runs in the folder of its executable, which here differs from the program's working
  // folder.
  EXPECT_EQ(testsupport::ProcessCwd(pet), fs::path(stub).parent_path().string());

  // Closed by the chairman: the next open starts a new one.
  ::kill(-pet, SIGKILL);
  // The old pet has to be gone before the next open, or that open could still take it for a
  // running one.
  ASSERT_TRUE(EventuallyTrue([&] { return testsupport::ProcessCollected(pet); }));
  ASSERT_EQ(Post(kOpen, Json::object()).status, 200);
  pets = WaitForPets(stub);
  ASSERT_EQ(pets.size(), 1u);
  EXPECT_NE(pets.front(), pet);

  // Stop returns after the program has exited, so the check below is about a pet without its
  // parent. TearDown ends it.
  Stop();
  EXPECT_TRUE(testsupport::ProcessRunning(pets.front())) << "the pet stays after the program ended";
}

TEST_F(PetProgram, WithoutAnExecutableOpenFailsUntilOneIsBuilt) {
  Serve();
  Answer missing = Post(kOpen, Json::object());
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.Error(), "打开秘书桌宠失败：没有找到 velmar-pet 可执行文件，请先构建桌宠程序");

  // A folder of that name in the build output is no executable; the working folder's own is.
  fs::create_directories(work_.path() / "dist" / "linux-amd64" / "velmar-pet");
  // Both candidates exist now, the folder in the build output and this file. The pet's working
  // folder tells which of them was started.
  const std::string stub = Stub(work_.path() / "velmar-pet");
  EXPECT_EQ(Post(kOpen, Json::object()).status, 200);
  EXPECT_EQ(testsupport::ProcessCwd(WaitForPets(stub).front()), work_.path().string());
}

TEST_F(PetProgram, TheCompanySettingStartsThePetWithTheProgram) {
  const std::string stub = Stub(work_.path() / "velmar-pet");
  // Appended, so the settings already in the file stay, and written before Serve because the
  // program is to start the pet without a request.
  std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app) << "company:\n  desktopPetAutoStart: true\n";
  Serve();
  const std::vector<pid_t> pets = WaitForPets(stub);
  ASSERT_EQ(pets.size(), 1u);
  EXPECT_EQ(testsupport::ProcessArgv(pets.front()).back(), "http://" + Addr());
  EXPECT_NE(velmar_->Output().find("秘书桌宠已自动启动"), std::string::npos) << velmar_->Output();
}

TEST_F(PetProgram, WorkspaceOptionsAreTheWorkingFolderThenEachFolderInUse) {
  // Six paths leave four options. "  /w/A  " trims to "/w/A" and is a duplicate, the blank one is
  // dropped, while "/w/a" and "/w/a/" stay apart because neither case nor a final slash is evened
  // out. The seventh conversation uses the working folder, which is still listed once, in front.
  Seed([this](store::SQLiteStore& s) {
    int n = 0;
    for (const char* path : {"/w/A", "/w/a", "/w/a/", "  /w/A  ", "   ", "/w/b"}) {
      domain::Conversation c = store::testing::MakeConversation("conv-" + std::to_string(++n));
      c.WorkspacePath = path;
      c.UpdatedAt = store::testing::At(100 - n);  // conv-1 the most recently updated
      if (!s.CreateConversation({}, c)) return false;
    }
    domain::Conversation here = store::testing::MakeConversation("conv-here");
    here.WorkspacePath = work_.path().string();
    return bool(s.CreateConversation({}, here));
  });
  Serve();
  Answer listed = Call("GET", "/api/workspace-options");
  ASSERT_EQ(listed.status, 200) << listed.body;
  std::vector<std::string> paths;
  for (const Json& option : listed.json["workspaces"]) {
    EXPECT_EQ(option["label"], option["path"]);
    paths.push_back(option["path"].get<std::string>());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{work_.path().string(), "/w/A", "/w/a", "/w/a/", "/w/b"}));
}

// The program's dialogs on a display of their own.
class PickerProgram : public PetProgram {
 protected:
  void SetUp() override {
    PetProgram::SetUp();
    auto display = testsupport::VirtualDisplay::Start();
    ASSERT_TRUE(display) << display.error().Text();
    display_ = std::move(*display);
  }
  // A desktop session's: a UTF-8 locale (zenity refuses the Chinese title in the C locale), the
  // display, settings in memory and no accessibility bus.
  std::map<std::string, std::string> DialogEnv() {
    return {{"LANG", "C.UTF-8"},        {"DISPLAY", display_->Name()}, {"GDK_BACKEND", "x11"},
            {"GSETTINGS_BACKEND", "memory"}, {"NO_AT_BRIDGE", "1"}};
  }
  // The request is not answered until the dialog closes, so it waits on a second thread while this
  // one finds the window by its title and presses the key.
  Answer PickWith(const Json& body, std::string_view key) {
    auto answer = std::async(std::launch::async, [this, body] { return Post("/api/workspace-options/pick-directory", body); });
    EXPECT_TRUE(testsupport::CloseWindowWithKey(display_->Name(), "选择工作区目录", key));
    return answer.get();
  }
  std::unique_ptr<testsupport::VirtualDisplay> display_;
};

TEST_F(PickerProgram, ReturnChoosesEscapeCancelsAndTheDialogOpensWhereProposed) {
  // The apostrophe and the space in the folder's name would break a path pasted unquoted into a
  // shell command.
  fs::create_directories(work_.path() / "sub" / "it's here");
  Serve(DialogEnv());
  Answer cancelled = PickWith(Json{{"initial_path", work_.path().string()}}, "Escape");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, "{\"path\":null}\n");

  const std::string quoted = (work_.path() / "sub" / "it's here").string();
  // Return accepts the folder the dialog opened in, so the answer shows which folder had been
  // proposed.
  Answer chosen = PickWith(Json{{"initial_path", quoted}}, "Return");
  EXPECT_EQ(chosen.status, 200) << chosen.body;
  EXPECT_EQ(chosen.json, (Json{{"path", quoted}}));

  Answer relative = PickWith(Json{{"initial_path", "sub/it's here"}}, "Return");
  EXPECT_EQ(relative.json, (Json{{"path", quoted}})) << "taken against the program's working folder";

  Answer missing = PickWith(Json{{"initial_path", (work_.path() / "gone").string()}}, "Return");
  EXPECT_EQ(missing.json, (Json{{"path", home_.path().string()}})) << "the home folder";
}

TEST_F(PickerProgram, WithoutZenityThePickIsRefused) {
  testsupport::TempDir empty_path;
  // PATH names an empty folder, so zenity cannot be found. DISPLAY is set all the same, which
  // leaves the missing program as the reason for the refusal.
  Serve({{"PATH", empty_path.path().string()}, {"DISPLAY", display_->Name()}});
  Answer refused = Post("/api/workspace-options/pick-directory", Json{{"initial_path", ""}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.Error(), "exec: \"zenity\": executable file not found in $PATH");
}

}  // namespace
}  // namespace velmar
