// The running velmar's relay to the cloud, with a loopback relay stand-in as the cloud's relay
// endpoint and the scriptable model server as the provider: a credential written while the
// program runs is dialled, the binding status follows the connection, relayed frames are answered
// by the mobile handlers (or refused by the allow-list and the frame rules), a relayed message
// reaches the executive assistant, and each relayed request is one span in observability.db.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/cloudnode/tokens.h"
#include "tests/e2e/model_program.h"
#include "tests/support/api_call.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/http_client.h"
#include "tests/support/relay_standin.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testsupport::OpenAIScript;
using testsupport::RelayStandIn;

constexpr std::string_view kRequestID = "0b9c7a52-4e21-4f3a-8d6e-5a4b3c2d1e0f";

std::string Frame(std::string_view method, std::string_view path, std::string_view body = "",
                  int version = 1) {
  Json frame = {{"version", version},
                {"type", "request"},
                {"request_id", kRequestID},
                {"method", method},
                {"path", path}};
  if (!body.empty()) frame["body"] = base::Base64Encode(body);
  return base::EncodeJson(frame);
}

struct Answer {
  int status = 0;
  std::string content_type;
  std::string body;
};

class CloudRelayProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    auto standin = RelayStandIn::Start();
    ASSERT_TRUE(standin) << standin.error().Text();
    relay_ = std::move(*standin);
  }

  void TearDown() override {
    Stop();
    ModelProgram::TearDown();
  }

  void Serve() { VelmarProgram::Serve(testsupport::CloudEnv(relay_->URL(), home_.path())); }

  // A bound node's credential in the older form that holds the secret itself, written while the
  // program runs; the program moves the secret into its credential store.
  void Bind() { testsupport::WriteEarlierNodeCredential(NodePath(), relay_->URL(), secret_); }

  std::filesystem::path NodePath() const { return testsupport::NodeCredentialPath(home_.path()); }

  Json Binding() {
    auto answer = Call("GET", "/api/cloud/node-binding");
    EXPECT_NE(answer.status, -1) << answer.body;
    return answer.json;
  }

  // Polls the binding status until online is want.
  Json WaitOnline(bool want) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    Json status = Binding();
    while (status.value("online", !want) != want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      status = Binding();
    }
    return status;
  }

  // Sends text on connection index and reads the answer that comes as its message n.
  Answer Ask(size_t index, const std::string& text, size_t n) {
    EXPECT_TRUE(relay_->Send(index, text));
    auto dial = relay_->WaitForMessages(index, n);
    EXPECT_TRUE(dial) << dial.error().Text();
    if (!dial) return {};
    const std::string& frame = dial->Messages[n - 1];
    EXPECT_TRUE(frame.ends_with("}\n")) << frame;
    Json json = base::ParseJson(frame).value_or(Json());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "type", "request_id", "status", "content_type", "body"}))
        << frame;
    EXPECT_EQ(json.value("request_id", ""), kRequestID);
    return {json.value("status", 0), json.value("content_type", ""),
            base::Base64Decode(json.value("body", "")).value_or("<not base64>")};
  }

  std::unique_ptr<RelayStandIn> relay_;
  const std::string secret_ = cloudnode::randomToken(cloudnode::kNodeSecretPrefix);
};

TEST_F(CloudRelayProgram, ANodeBoundWhileRunningConnectsAndAnswersOnlyTheAllowedRequests) {
  Serve();
  EXPECT_EQ(Binding().value("status", ""), "disconnected");
  Bind();
  auto dial = relay_->WaitForDial(0);
  ASSERT_TRUE(dial) << dial.error().Text() << Log();
  EXPECT_EQ(dial->RequestHeaders.Get("Authorization"), "Bearer " + secret_);
  EXPECT_EQ(dial->RequestHeaders.Get("Sec-WebSocket-Protocol"), "orlavanta-node.v1");
  EXPECT_FALSE(dial->RequestHeaders.Has("Sec-WebSocket-Extensions"));

  Json online = WaitOnline(true);
  EXPECT_EQ(online.value("status", ""), "connected");
  EXPECT_EQ(online.value("online", false), true);
  EXPECT_EQ(online.value("message", ""), "本机已连接云端，手机可以通过公网访问秘书。");

  Answer directory = Ask(0, Frame("GET", "/api/mobile/directory"), 1);
  EXPECT_EQ(directory.status, 200);
  EXPECT_EQ(directory.content_type, "application/json");
  Json listing = base::ParseJson(directory.body).value_or(Json());
  EXPECT_TRUE(listing.contains("companyName") && listing.contains("teams")) << directory.body;
  const std::string frame = relay_->Dials()[0].Messages[0];
  EXPECT_TRUE(frame.starts_with(R"({"version":1,"type":"response","request_id":")" + std::string(kRequestID) +
                                R"(","status":200,"content_type":"application/json","body":")"))
      << frame;

  const std::string no_capability = base::EncodeJson(Json{{"error", "云端请求的本地能力不存在"}});
  struct Refused {
    std::string method;
    std::string path;
    std::string body;
  };
  const Refused refused[] = {
      {"GET", "/api/mobile/directory", "{}"},
      {"GET", "/api/mobile/directory/", ""},
      {"get", "/api/mobile/directory", ""},
      {"POST", "/api/mobile/secretary/transcriptions", ""},
      {"GET", "/api/mobile/conversations/c1/targets/..", ""},
      {"GET", "/api/mobile/conversations/c1/targets/a%20b", ""},
      {"GET", "/api/mobile/employees/e1/avatar/more", ""},
      {"GET", "/api/mobile/conversations/c1/targets", ""},
      {"GET", "/api/mobile/directory?page=2", ""},
  };
  size_t n = 1;
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.method + " " + r.path);
    Answer answer = Ask(0, Frame(r.method, r.path, r.body), ++n);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.content_type, "application/json");
    EXPECT_EQ(answer.body, no_capability);
  }
  // The local listener has no mobile route.
  auto local =
      testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "GET", "/api/mobile/directory", {}, "");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 404);

  // A frame breaking the rules closes the connection; the next dial follows.
  ASSERT_TRUE(relay_->Send(0, Frame("GET", "/api/mobile/directory", "", 2)));
  auto closed = relay_->WaitForEnd(0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->CloseCode, 1008);
  EXPECT_EQ(closed->CloseReason, "云端中继请求协议无效");
  ASSERT_TRUE(relay_->WaitForDial(1));
  ASSERT_TRUE(relay_->Send(1, "not json"));
  auto undecodable = relay_->WaitForEnd(1);
  ASSERT_TRUE(undecodable);
  EXPECT_EQ(undecodable->CloseCode, 1007);
  ASSERT_TRUE(relay_->WaitForDial(2));
  EXPECT_EQ(Ask(2, Frame("GET", "/api/mobile/directory"), 1).status, 200);

  // The cloud goes away and refuses the node from then on: the status says so.
  relay_->SetMode(testsupport::RelayStandInMode::kRefuse);
  ASSERT_TRUE(relay_->Close(2));
  Json offline = WaitOnline(false);
  EXPECT_EQ(offline.value("status", ""), "connected");
  EXPECT_EQ(offline.value("message", ""), "本机已绑定云端公司，正在建立公网连接。");
  ASSERT_TRUE(relay_->WaitForDial(3));

  // The secret moved into the credential store and is in no file and no log line.
  std::ifstream written(NodePath());
  const std::string file((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find(secret_), std::string::npos) << file;
  EXPECT_NE(file.find("\"nodeSecretStored\": true"), std::string::npos) << file;
  Stop();
  const std::string log = Log();
  EXPECT_NE(log.find("本地节点已连接云端"), std::string::npos) << log;
  EXPECT_NE(log.find("云端节点连接已断开，稍后重连"), std::string::npos) << log;
  EXPECT_EQ(log.find(secret_.substr(4)), std::string::npos) << log;
}

TEST_F(CloudRelayProgram, ARelayedMessageReachesTheAssistantAndEachRequestIsOneSpan) {
  Serve();
  Bind();
  ASSERT_TRUE(relay_->WaitForDial(0)) << Log();
  size_t n = 0;

  // Before the office exists.
  Answer no_office = Ask(0, Frame("GET", "/api/mobile/secretary/avatar"), ++n);
  EXPECT_EQ(no_office.status, 404);
  EXPECT_EQ(no_office.body, base::EncodeJson(Json{{"error", "请先在 Mac 上初始化董事长秘书"}}) + "\n");

  // The assistant from the built-in profile, in its office.
  const std::string office = home_.File("office");
  std::filesystem::create_directories(office);
  model_->Enqueue(OpenAIScript::TextAnswer("不是档案"));
  auto generated = testsupport::Fetch(
      "127.0.0.1:" + std::to_string(port_), "POST", "/api/settings/company/assistant/generate",
      {{"Content-Type", "application/json"}}, Json{{"workspace_path", office}}.dump());
  ASSERT_TRUE(generated);
  ASSERT_EQ(generated->status, 201) << generated->body;

  Answer secretary = Ask(0, Frame("GET", "/api/mobile/secretary"), ++n);
  ASSERT_EQ(secretary.status, 200) << secretary.body;
  const Json snapshot = base::ParseJson(secretary.body).value_or(Json());
  const std::string assistant = snapshot["secretary"].value("id", "");
  const std::string sprite = snapshot["secretary"].value("avatarUrl", "");
  ASSERT_FALSE(assistant.empty()) << secretary.body;

  // The portrait is the embedded sprite file of its appearance, or the plain 404 while the web UI
  // ships no such file (the listener then answers its page instead).
  Answer portrait = Ask(0, Frame("GET", "/api/mobile/secretary/avatar"), ++n);
  auto listener = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "GET", sprite, {}, "");
  ASSERT_TRUE(listener);
  if (listener->Header("Content-Type") == "image/png") {
    EXPECT_EQ(portrait.status, 200);
    EXPECT_EQ(portrait.content_type, "image/png");
    EXPECT_TRUE(portrait.body == listener->body);
  } else {
    EXPECT_EQ(portrait.status, 404);
    EXPECT_EQ(portrait.body, "404 page not found\n");
  }

  model_->Enqueue(OpenAIScript::TextAnswer("好的，董事长"));
  Answer sent = Ask(0, Frame("POST", "/api/mobile/secretary/messages", R"({"content":"帮我看看日程"})"), ++n);
  ASSERT_EQ(sent.status, 202) << sent.body;
  const Json delivered = base::ParseJson(sent.body).value_or(Json());
  EXPECT_EQ(delivered["message"].value("agentId", ""), assistant) << sent.body;
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.toolPermissionMode') FROM conversation_turns WHERE "
                "agent_id = '" +
                assistant + "';"),
            "full_access");

  const std::string relayed_spans =
      "SELECT COUNT(*) FROM obs_spans WHERE json_extract(value_json, '$.name') = 'HTTP cloud.relay' AND "
      "status <> 'running';";
  ASSERT_EQ(WaitObsSql(relayed_spans, std::to_string(n)), std::to_string(n));
  EXPECT_EQ(ObsSql("SELECT json_extract(value_json, '$.attributes') FROM obs_spans WHERE "
                   "json_extract(value_json, '$.name') = 'HTTP cloud.relay' ORDER BY start_ns LIMIT 1;"),
            R"({"http.request.method":"GET","http.response.status_code":404,"http.route":"cloud_relay"})");
  EXPECT_EQ(ObsSql("SELECT DISTINCT json_extract(value_json, '$.purpose') || '|' || json_extract(value_json, "
                   "'$.kind') FROM obs_spans WHERE json_extract(value_json, '$.name') = 'HTTP cloud.relay';"),
            "cloud_relay|http");
}

}  // namespace
}  // namespace velmar
