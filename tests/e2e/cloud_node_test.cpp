// Binding the running velmar to the cloud, with a StubServer playing the cloud's node API: the
// status, the first binding confirmed by the phone, the pairing QR code read back by zbarimg, the
// node secret kept in the credential store (read back with secret-tool inside keyring_session.sh's
// keyring, else found in the 0600 fallback file) and in no file, answer or log line, the device
// reconnect, expiry, and the refusals that reach no cloud.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/cloudnode/tokens.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/api_call.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/desktop_peers.h"
#include "tests/support/http_client.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::ExpectError;
using testsupport::StubAnswer;

constexpr std::string_view kBindingID = "0b9c7a52-4e21-4f3a-8d6e-5a4b3c2d1e0f";
constexpr std::string_view kCreateRoute = "POST /v1/node-bindings";
constexpr std::string_view kReconnectRoute = "POST /v1/node/device-reconnect-pairings";
constexpr std::string_view kMeRoute = "GET /v1/node/me";
// The binding id is part of the path, so polls reach this route only if the program uses the id
// that the create answer gave it.
const std::string kStatusRoute = "POST /v1/node-bindings/" + std::string(kBindingID) + "/status";

// The prefix and 32 bytes in base64url; the refusal table below uses 31 bytes to show that the
// length is checked.
std::string DeviceCode() { return "ovd_" + base::Base64URLEncode(std::string(32, '\x42')); }

// Wraps data as {"data": ...}, the shape in which the stub gives its successful answers.
StubAnswer Envelope(int status, const base::Json& data) {
  return StubAnswer::Body(status, base::EncodeJson(base::Json{{"data", data}}));
}

// A create answer the program accepts. expires_at is computed when this is called, so build the
// answer shortly before use, above all with a short lifetime.
base::Json CreatedData(int poll_interval = 0, base::Duration lifetime = 10min) {
  return {{"binding_id", kBindingID},
          {"pairing_code", "PAIR-7788"},
          {"device_code", DeviceCode()},
          {"expires_at", base::Time::Now().UTC().Add(lifetime).FormatRFC3339Nano()},
          {"poll_interval", poll_interval}};
}

StubAnswer Created(int poll_interval = 0) { return Envelope(201, CreatedData(poll_interval)); }

// Replaces one field of an otherwise acceptable answer, so that a refusal can only come from that
// field.
StubAnswer CreatedWith(std::string_view key, base::Json value) {
  base::Json data = CreatedData();
  data[std::string(key)] = std::move(value);
  return Envelope(201, data);
}

base::Json RemoteNode() {
  return {{"id", "node-1"},        {"company_id", "company-1"}, {"display_name", "desk"},
          {"platform", "linux-amd64"}, {"app_version", ""},      {"status", "active"}};
}

// The ids stay fixed and agree with RemoteNode; only the company's name varies. Tests that need a
// different company change the ids afterwards.
base::Json Confirmed(std::string_view company_name) {
  return {{"status", "confirmed"}, {"company", {{"id", "company-1"}, {"name", company_name}}}, {"node", RemoteNode()}};
}

// Runs the program against a stub cloud. Serve and Call hide the base class's methods of the same
// names and add the cloud's environment and the record of answers, so tests should not call the
// base versions directly.
class CloudNodeProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    cloud_ = std::move(*stub);
    // The keyring is not kept under home_, so a secret left by an earlier test would otherwise be
    // found by this one.
    if (testsupport::InKeyringSession()) testsupport::ClearKeyringSecret("cloud-node");
  }

  // Also runs after a failed ASSERT, so the program is stopped then too. Tests that call Stop
  // themselves reach it a second time here.
  void TearDown() override { Stop(); }

  // An empty URL means the stub's own, so SetUp must have started the stub first.
  void Serve(std::string server_url = "") {
    auto env = testsupport::CloudEnv(server_url.empty() ? cloud_->URL() : server_url, home_.path());
    env.merge(testsupport::KeyringSessionEnv());
    VelmarProgram::Serve(env);
  }

  std::filesystem::path NodePath() const { return testsupport::NodeCredentialPath(home_.path()); }

  using Answer = testsupport::ApiAnswer;
  // Every answer's body is kept, for the check that no secret reached one.
  Answer Call(std::string_view method, std::string_view target, std::string_view body = {}) {
    Answer answer = VelmarProgram::Call(method, target, body);
    answers_ += answer.body;
    return answer;
  }

  Answer Start() { return Call("POST", "/api/cloud/node-binding", R"({"companyName":"测试公司"})"); }

  // The stored node secret, wherever this session's credential store keeps it.
  std::string StoredSecret() {
    if (testsupport::InKeyringSession()) return testsupport::KeyringSecret("cloud-node");
    const std::string fallback = testsupport::ReadFile(home_.path() / ".velmar" / "credentials.json");
    const size_t at = fallback.find("ovn_");
    // The prefix's 4 characters plus the 43 that 32 bytes take in unpadded base64url make 47. The
    // text is cut straight out of the file, so the layout of its JSON does not matter.
    return at == std::string::npos ? "" : fallback.substr(at, 47);
  }

  std::unique_ptr<testsupport::StubServer> cloud_;
  // Has no lock. Calls from two threads must be ordered by the test, as around the held poll
  // below.
  std::string answers_;
};

TEST_F(CloudNodeProgram, BindsAConfirmedNodeAndReconnectsItsPhone) {
  Serve();
  Answer status = Call("GET", "/api/cloud/node-binding");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, R"({"status":"disconnected","online":false,"serverUrl":")" + cloud_->URL() +
                             R"(","message":"连接云端后，手机扫码即可访问这台电脑上的公司。"})" + "\n");

  // Refused before the cloud is asked.
  ExpectError(Call("POST", "/api/cloud/node-binding", R"({"companyName":"  "})"), 400, "请先设置公司名称");
  ExpectError(Call("POST", "/api/cloud/node-binding", "x"), 400, "请求内容无效");
  ExpectError(Call("POST", "/api/cloud/node-binding", R"({"companyName":5})"), 400, "请求内容无效");
  ExpectError(Call("POST", "/api/cloud/node-binding/device-reconnect"), 409, "请先连接云端公司");
  ExpectError(Call("POST", "/api/cloud/node-binding/poll"), 409, "当前没有等待确认的绑定");
  // Neither the status nor the five refusals above may have sent the cloud a request.
  EXPECT_TRUE(cloud_->Requests().empty());

  // The cloud's poll interval of 0 is raised to 1 in the answer; the intervals of 2 and 3 used
  // further on pass through unchanged.
  cloud_->Enqueue(std::string(kCreateRoute), Created(0));
  Answer started = Start();
  ASSERT_EQ(started.status, 201) << started.body;
  EXPECT_EQ(started.json["status"], "pending");
  EXPECT_EQ(started.json["pollInterval"], 1);
  EXPECT_EQ(started.json["message"], "请用手机 App 扫描二维码完成绑定。");
  const auto create = cloud_->Requests(kCreateRoute).at(0);
  // A first binding has no accepted credential yet, so it carries no Authorization and sends only
  // the secret's hash.
  EXPECT_FALSE(create.HasHeader("Authorization"));
  const base::Json sent = create.JsonBody();
  EXPECT_EQ(sent["company_name"], "测试公司");
  EXPECT_FALSE(sent["display_name"].get<std::string>().empty());
  EXPECT_EQ(sent["platform"], "linux-amd64");
  EXPECT_EQ(sent["app_version"], "");
  // 43 characters is the length of 32 bytes in unpadded base64url.
  EXPECT_EQ(sent["credential_hash"].get<std::string>().size(), 43u);

  // The QR code: a 280×280 PNG that a reader decodes to exactly the pairing payload.
  const std::string qr_url = started.json["qrUrl"].get<std::string>();
  constexpr std::string_view kDataPrefix = "data:image/png;base64,";
  ASSERT_TRUE(qr_url.starts_with(kDataPrefix));
  const std::filesystem::path png = home_.path() / "pairing.png";
  // This call also writes the image to png, which the next line reads, so the two cannot be
  // swapped.
  const std::string code = testsupport::ReadQRCode(qr_url, png);
  // A PNG opens with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type, so
  // width and height start at byte 16 as two big-endian 4-byte numbers.
  const std::string header = testsupport::ReadFile(png).substr(16, 8);
  ASSERT_EQ(header.size(), 8u);
  // The explicit length is needed because the literal contains zero bytes. 0x0118 is 256 + 24 =
  // 280.
  EXPECT_EQ(header, std::string("\0\0\x01\x18\0\0\x01\x18", 8));  // width and height 280
  const std::string payload = R"({"type":"orlavanta.device-pairing","version":1,"serverURL":")" + cloud_->URL() +
                              R"(","pairingCode":"PAIR-7788"})";
  // The reader ends its output with a newline. The payload carries the pairing code but not the
  // device code.
  EXPECT_EQ(code, payload + "\n");
  EXPECT_EQ(started.json["pairingPayload"], payload);

  cloud_->Enqueue(kStatusRoute, Envelope(200, {{"status", "pending"}}));
  Answer waiting = Call("POST", "/api/cloud/node-binding/poll");
  EXPECT_EQ(waiting.status, 200) << waiting.body;
  EXPECT_EQ(waiting.json["status"], "pending");

  // A poll that waits on the cloud does not hold the status up.
  cloud_->Enqueue(kStatusRoute, StubAnswer::StallBeforeHeaders());
  auto held = std::async(std::launch::async, [this] { return Call("POST", "/api/cloud/node-binding/poll"); });
  // The earlier poll was the first request on this route, so a count of 2 means the held poll has
  // reached the cloud before the status is asked for.
  ASSERT_TRUE(cloud_->WaitForCount(kStatusRoute, 2));
  EXPECT_EQ(Call("GET", "/api/cloud/node-binding").json["status"], "pending");
  // The status call above must be finished before this, and held.get() must come before the next
  // Call, since both threads append to answers_. The poll then fails with 502 but leaves the
  // binding pending, as the next poll shows by completing it.
  cloud_->ReleaseStalls();
  EXPECT_EQ(held.get().status, 502);

  cloud_->Enqueue(kStatusRoute, Envelope(200, Confirmed("测试公司")));
  // A confirmation alone is not enough: the program also asks the cloud who it is, using the new
  // secret, so both answers must be queued before the poll.
  cloud_->Enqueue(std::string(kMeRoute), Envelope(200, {{"node", RemoteNode()}}));
  Answer connected = Call("POST", "/api/cloud/node-binding/poll");
  ASSERT_EQ(connected.status, 200) << connected.body;
  EXPECT_EQ(connected.json["status"], "connected");
  EXPECT_EQ(connected.json["company"], (base::Json{{"id", "company-1"}, {"name", "测试公司"}}));
  EXPECT_EQ(connected.json["node"]["companyId"], "company-1");
  EXPECT_EQ(Call("GET", "/api/cloud/node-binding").json["status"], "connected");

  const std::string secret = StoredSecret();
  // Fatal, because the header, hash and leak checks that follow all rest on having a real secret.
  ASSERT_TRUE(cloudnode::validToken(secret, "ovn_")) << secret;
  EXPECT_EQ(cloud_->Requests(kMeRoute).at(0).Header("Authorization"), "Bearer " + secret);
  // The stored secret matches the hash sent in the create request, so it was chosen before the
  // cloud answered.
  EXPECT_EQ(cloudnode::credentialHash(secret), sent["credential_hash"]);

  // The exact text is kept, to show later that a refused reconnect leaves the file untouched.
  const std::string file = testsupport::ReadFile(NodePath());
  EXPECT_EQ(testsupport::FileMode(NodePath()), 0600u);
  EXPECT_EQ(testsupport::FileMode(NodePath().parent_path()), 0700u);
  EXPECT_TRUE(file.starts_with("{\n  \"version\": 1,\n")) << file;
  const base::Json saved = base::ParseJson(file).value();
  EXPECT_EQ(saved["serverUrl"], cloud_->URL());
  EXPECT_EQ(saved["nodeSecretStored"], true);
  EXPECT_EQ(saved["company"]["name"], "测试公司");
  EXPECT_EQ(saved["node"]["id"], "node-1");
  EXPECT_FALSE(saved.contains("nodeSecret"));
  EXPECT_EQ(file.find(secret), std::string::npos);

  // Bound: a new binding is refused even with the cloud away; the phone reconnects instead.
  ExpectError(Start(), 409, "本机已经连接云端公司");
  // Unlike the first binding, this request is authorised with the stored node secret.
  cloud_->Enqueue(std::string(kReconnectRoute), Created(3));
  Answer reconnect = Call("POST", "/api/cloud/node-binding/device-reconnect");
  ASSERT_EQ(reconnect.status, 201) << reconnect.body;
  EXPECT_EQ(reconnect.json["message"], "请用原来的手机 App 扫描二维码重新连接。");
  EXPECT_EQ(reconnect.json["pollInterval"], 3);
  EXPECT_EQ(cloud_->Requests(kReconnectRoute).at(0).Header("Authorization"), "Bearer " + secret);

  // The cloud's two answers agree with each other on company-2, so what gets them refused is the
  // conflict with the company-1 already bound here.
  base::Json other_company = Confirmed("别家公司");
  other_company["company"]["id"] = "company-2";
  other_company["node"]["company_id"] = "company-2";
  base::Json other_node = RemoteNode();
  other_node["company_id"] = "company-2";
  cloud_->Enqueue(kStatusRoute, Envelope(200, other_company));
  cloud_->Enqueue(std::string(kMeRoute), Envelope(200, {{"node", other_node}}));
  ExpectError(Call("POST", "/api/cloud/node-binding/poll"), 502, "云端暂时无法完成连接，请稍后重试");
  EXPECT_EQ(testsupport::ReadFile(NodePath()), file);

  // No new reconnect is started, so the refused poll must have left the pairing pending. The ids
  // match this time, and a changed company name is accepted and saved.
  cloud_->Enqueue(kStatusRoute, Envelope(200, Confirmed("改名后的公司")));
  cloud_->Enqueue(std::string(kMeRoute), Envelope(200, {{"node", RemoteNode()}}));
  Answer reconnected = Call("POST", "/api/cloud/node-binding/poll");
  ASSERT_EQ(reconnected.status, 200) << reconnected.body;
  const base::Json resaved = base::ParseJson(testsupport::ReadFile(NodePath())).value();
  // Reconnecting updates the saved binding: the name changes, while the creation time and the
  // secret stay.
  EXPECT_EQ(resaved["createdAt"], saved["createdAt"]);
  EXPECT_EQ(resaved["company"]["name"], "改名后的公司");
  EXPECT_EQ(StoredSecret(), secret);

  // The log is searched after Stop, when the program can add no more lines to it.
  Stop();
  EXPECT_EQ(log_.find(secret), std::string::npos) << log_;
  EXPECT_EQ(answers_.find(secret), std::string::npos);
}

TEST_F(CloudNodeProgram, RefusedAndExpiredBindingsLeaveNothingPending) {
  Serve();
  // A valid create answer padded with spaces to exactly 1 << 20 = 1048576 bytes. JSON allows
  // trailing whitespace, so one space more breaks only the size limit. The interval of 2
  // identifies this answer when it is accepted below.
  const std::string exact = [] {
    std::string body = base::EncodeJson(base::Json{{"data", CreatedData(2)}});
    return body + std::string((1 << 20) - body.size(), ' ');
  }();
  const struct {
    std::string name;
    StubAnswer answer;
  } kRefused[] = {
      {"a redirect", StubAnswer::Redirect(302, "/v2/node-bindings")},
      {"one byte over 1 MiB", StubAnswer::Body(201, exact + " ")},
      {"binding id not a UUID", CreatedWith("binding_id", "b1")},
      {"device code of 31 bytes", CreatedWith("device_code", "ovd_" + base::Base64URLEncode(std::string(31, 'a')))},
      {"blank pairing code", CreatedWith("pairing_code", " \t")},
      {"expiry already past", CreatedWith("expires_at", "2020-01-01T00:00:00Z")},
  };
  // Each refusal must leave no binding behind: the status is back to disconnected and a poll finds
  // nothing to wait for. That also lets the next case start afresh.
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    cloud_->Enqueue(std::string(kCreateRoute), c.answer);
    ExpectError(Start(), 502, "云端暂时无法完成连接，请稍后重试");
    EXPECT_EQ(Call("GET", "/api/cloud/node-binding").json["status"], "disconnected");
    ExpectError(Call("POST", "/api/cloud/node-binding/poll"), 409, "当前没有等待确认的绑定");
  }

  // The same body without the additional space is accepted, so the limit itself is still allowed.
  cloud_->Enqueue(std::string(kCreateRoute), StubAnswer::Body(201, exact));
  Answer at_limit = Start();
  EXPECT_EQ(at_limit.status, 201) << at_limit.body.substr(0, 200);
  EXPECT_EQ(at_limit.json["pollInterval"], 2);

  // The cloud says the pairing has lapsed.
  cloud_->Enqueue(kStatusRoute, StubAnswer::Body(410, R"({"error":{"message":"gone"}})"));
  // The cloud's 410 is passed on as 410 and drops the binding at once. The poll has already told
  // the user, so the status goes straight to disconnected without showing "expired".
  ExpectError(Call("POST", "/api/cloud/node-binding/poll"), 410, "二维码已过期，请重新发起连接");
  EXPECT_EQ(Call("GET", "/api/cloud/node-binding").json["status"], "disconnected");

  // A pairing that lapses while nobody polls: the status says so once, then starts over.
  cloud_->Enqueue(std::string(kCreateRoute), Envelope(201, CreatedData(1, 3s)));
  // The 3 s lifetime began when the answer was queued, so nothing slow belongs between the two
  // lines.
  ASSERT_EQ(Start().status, 201);
  Answer lapsed;
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  do {
    // Status 0 marks the first round, which asks without sleeping.
    if (lapsed.status != 0) std::this_thread::sleep_for(20ms);
    // "expired" is reported only once, so the loop keeps the answer that ended it. Asking again
    // before the checks would already give "disconnected".
    lapsed = Call("GET", "/api/cloud/node-binding");
  } while (lapsed.json["status"] == "pending" && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(lapsed.json["status"], "expired") << lapsed.body;
  EXPECT_EQ(lapsed.json["message"], "二维码已过期，请重新发起连接。");
  EXPECT_EQ(Call("GET", "/api/cloud/node-binding").json["status"], "disconnected");

  // With the stub closed the connection itself fails. That is also a 502, but with a message about
  // the network instead of the one for an unusable answer.
  cloud_->Close();
  ExpectError(Start(), 502, "暂时无法连接云端，请检查网络后重试");
  Stop();

  // This plain-http address is refused with 503, not with the 502 of a failed connection.
  Serve("http://10.0.0.5");
  ExpectError(Start(), 503, "云端连接暂不可用，请更新应用或联系支持");
}

TEST_F(CloudNodeProgram, ClearSecretInTheFileMovesToTheCredentialStore) {
  // Has the form of a real node secret, a prefix and 32 encoded bytes, and a fixed value that can
  // be searched for afterwards.
  const std::string secret = "ovn_" + base::Base64URLEncode(std::string(32, '\x11'));
  // The program has not run yet in this home, so the test creates the directory itself.
  std::filesystem::create_directories(NodePath().parent_path());
  {
    // The inner block closes the stream, so the file is written out completely before Serve starts
    // the program.
    std::ofstream out(NodePath());
    out << base::EncodeJson(base::Json{{"version", 1},
                                       {"serverUrl", cloud_->URL()},
                                       {"nodeSecret", secret},
                                       {"company", {{"id", "company-1"}, {"name", "旧公司"}}},
                                       {"node", {{"id", "node-1"}, {"companyId", "company-1"}}},
                                       {"createdAt", "2025-05-06T07:08:09Z"}});
  }
  Serve();
  // No cloud answer is queued: the saved binding alone makes the status connected, while the
  // message says the connection is still being set up.
  Answer status = Call("GET", "/api/cloud/node-binding");
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_EQ(status.json["status"], "connected");
  EXPECT_EQ(status.json["message"], "本机已绑定云端公司，正在建立公网连接。");
  EXPECT_EQ(StoredSecret(), secret);
  const std::string file = testsupport::ReadFile(NodePath());
  // Copying the secret to the store is not enough; it must also be gone from the file, which keeps
  // only the nodeSecretStored mark.
  EXPECT_EQ(file.find(secret), std::string::npos) << file;
  EXPECT_EQ(base::ParseJson(file).value()["nodeSecretStored"], true);
  Stop();

  // The file says the secret is stored, but the store has none.
  if (testsupport::InKeyringSession()) {
    testsupport::ClearKeyringSecret("cloud-node");
  } else {
    std::filesystem::remove(home_.path() / ".velmar" / "credentials.json");
  }
  // A fresh start is needed so that the program looks for the secret again and does not go on with
  // one it already holds.
  Serve();
  // A lost secret is reported as an error and not as disconnected, which would make a bound
  // machine look unbound.
  ExpectError(Call("GET", "/api/cloud/node-binding"), 500, "节点凭据保存失败，请检查本机配置目录权限");
  Stop();
  EXPECT_EQ(log_.find(secret), std::string::npos);
}

}  // namespace
}  // namespace velmar
