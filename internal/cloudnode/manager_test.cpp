#include "internal/cloudnode/manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/tokens.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::cloudnode {
namespace {

using testsupport::StubAnswer;

constexpr std::string_view kBindingID = "6f1c2a4e-8b3d-4c5e-9f70-0123456789ab";
constexpr std::string_view kCreateRoute = "POST /v1/node-bindings";
constexpr std::string_view kReconnectRoute = "POST /v1/node/device-reconnect-pairings";
constexpr std::string_view kMeRoute = "GET /v1/node/me";

std::string statusRoute() { return "POST /v1/node-bindings/" + std::string(kBindingID) + "/status"; }

std::string deviceCode(size_t bytes = 32) { return "ovd_" + base::Base64URLEncode(std::string(bytes, '\x5a')); }

base::Json createdData(std::string_view expires_at = "2026-03-01T10:10:00Z") {
  return base::Json{{"binding_id", kBindingID},
                    {"pairing_code", "PAIR-1234"},
                    {"device_code", deviceCode()},
                    {"expires_at", expires_at},
                    {"poll_interval", 0}};
}

StubAnswer envelope(int status, const base::Json& data) {
  return StubAnswer::Body(status, base::EncodeJson(base::Json{{"data", data}}));
}

base::Json remoteNode(std::string_view id = "node-1", std::string_view company = "company-1") {
  return base::Json{{"id", id},         {"company_id", company}, {"display_name", "desk"},
                    {"platform", "linux-amd64"}, {"app_version", ""}, {"status", "active"}};
}

base::Json confirmed(std::string_view company_name = "测试公司", std::string_view node = "node-1",
                     std::string_view company = "company-1") {
  return base::Json{{"status", "confirmed"},
                    {"company", {{"id", company}, {"name", company_name}}},
                    {"node", remoteNode(node, company)}};
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    manager_ = newManager(stub_->URL());
  }

  std::shared_ptr<Manager> newManager(std::string server_url) {
    return Manager::NewManager({.CredentialPath = "  " + credentialPath() + " ",
                                .DefaultServerURL = std::move(server_url),
                                .Credentials = secrets_,
                                .Clock = &clock_});
  }

  std::string credentialPath() const { return dir_.File("nested/cloud-node.json"); }

  base::Result<Status> startBinding() {
    return manager_->StartBinding(ctx_, " 测试公司 ", " desk ", "linux-amd64", "");
  }

  // A first binding carried through to "connected".
  void bind() {
    stub_->Enqueue(std::string(kCreateRoute), envelope(201, createdData()));
    ASSERT_TRUE(startBinding());
    stub_->Enqueue(statusRoute(), envelope(200, confirmed()));
    stub_->Enqueue(std::string(kMeRoute), envelope(200, {{"node", remoteNode()}}));
    auto polled = manager_->PollBinding(ctx_);
    ASSERT_TRUE(polled) << polled.error().Text();
    ASSERT_EQ(polled->State, "connected");
  }

  std::string state() {
    auto status = manager_->CurrentStatus(ctx_);
    return status ? status->State : "error: " + status.error().Text();
  }

  base::Context ctx_ = base::Context::Background();
  base::ManualClock clock_{base::Time::ParseRFC3339("2026-03-01T10:00:00Z").value()};
  testsupport::TempDir dir_;
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ = std::make_shared<platform::MemoryCredentialStore>();
  std::unique_ptr<testsupport::StubServer> stub_;
  std::shared_ptr<Manager> manager_;
};

TEST_F(ManagerTest, FirstBindingFromStartToConnected) {
  auto before = manager_->CurrentStatus(ctx_);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->State, "disconnected");
  EXPECT_EQ(before->ServerURL, stub_->URL());

  stub_->Enqueue(std::string(kCreateRoute), envelope(201, createdData()));
  auto started = startBinding();
  ASSERT_TRUE(started) << started.error().Text();
  EXPECT_EQ(started->State, "pending");
  EXPECT_EQ(started->PollInterval, 1);
  EXPECT_EQ(started->Message, "请用手机 App 扫描二维码完成绑定。");
  EXPECT_EQ(started->PairingPayload, R"({"type":"orlavanta.device-pairing","version":1,"serverURL":")" + stub_->URL() +
                                         R"(","pairingCode":"PAIR-1234"})");
  EXPECT_TRUE(started->QRURL.starts_with("data:image/png;base64,iVBORw0KGgo"));

  const auto create = stub_->Requests(kCreateRoute).at(0);
  EXPECT_FALSE(create.HasHeader("Authorization"));
  const base::Json sent = create.JsonBody();
  EXPECT_EQ(sent["company_name"], "测试公司");
  EXPECT_EQ(sent["display_name"], "desk");
  EXPECT_EQ(sent["platform"], "linux-amd64");
  EXPECT_EQ(sent["app_version"], "");
  EXPECT_EQ(sent["credential_hash"].get<std::string>().size(), 43u);

  stub_->Enqueue(statusRoute(), envelope(200, {{"status", "pending"}}));
  auto waiting = manager_->PollBinding(ctx_);
  ASSERT_TRUE(waiting) << waiting.error().Text();
  EXPECT_EQ(waiting->State, "pending");
  EXPECT_EQ(stub_->Requests(statusRoute()).at(0).JsonBody(), (base::Json{{"device_code", deviceCode()}}));

  stub_->Enqueue(statusRoute(), envelope(200, confirmed()));
  stub_->Enqueue(std::string(kMeRoute), envelope(200, {{"node", remoteNode()}}));
  auto connected = manager_->PollBinding(ctx_);
  ASSERT_TRUE(connected) << connected.error().Text();
  EXPECT_EQ(connected->State, "connected");
  EXPECT_FALSE(connected->Online);
  EXPECT_EQ(connected->Message, "本机已绑定云端公司，正在建立公网连接。");
  ASSERT_TRUE(connected->Node);
  EXPECT_EQ(connected->Node->CompanyID, "company-1");

  auto secret = secrets_->Get(ctx_, platform::kCredentialService, platform::kCredentialUserCloudNode);
  ASSERT_TRUE(secret);
  EXPECT_TRUE(validToken(*secret, kNodeSecretPrefix));
  EXPECT_EQ(stub_->Requests(kMeRoute).at(0).Header("Authorization"), "Bearer " + *secret);
  EXPECT_EQ(credentialHash(*secret), sent["credential_hash"]);

  const std::string file = testsupport::ReadFile(credentialPath());
  EXPECT_EQ(file.find("ovn_"), std::string::npos);
  EXPECT_EQ(testsupport::FileMode(credentialPath()), 0600u);
  EXPECT_EQ(testsupport::FileMode(dir_.File("nested")), 0700u);
  EXPECT_TRUE(file.starts_with("{\n  \"version\": 1,\n  \"serverUrl\": ")) << file;
  EXPECT_TRUE(file.ends_with("}\n"));
  const base::Json saved = base::ParseJson(file).value();
  EXPECT_EQ(saved["createdAt"], "2026-03-01T10:00:00Z");
  EXPECT_EQ(saved["nodeSecretStored"], true);
  EXPECT_EQ(state(), "connected");

  manager_->setRelayOnline(true);
  EXPECT_EQ(manager_->CurrentStatus(ctx_)->Message, "本机已连接云端，手机可以通过公网访问秘书。");
  EXPECT_TRUE(manager_->CurrentStatus(ctx_)->Online);
}

TEST_F(ManagerTest, RefusalsBeforeAnyRequest) {
  EXPECT_TRUE(base::Is(manager_->StartBinding(ctx_, "   ", "desk", "linux-amd64", "").error(), ErrInvalidCompanyName));
  EXPECT_TRUE(base::Is(manager_->PollBinding(ctx_).error(), ErrNoPendingBinding));
  EXPECT_TRUE(base::Is(manager_->StartDeviceReconnect(ctx_).error(), ErrNodeNotConnected));
  auto private_cloud = newManager("http://10.0.0.5");
  EXPECT_TRUE(base::Is(private_cloud->StartBinding(ctx_, "测试公司", "desk", "linux-amd64", "").error(),
                       ErrInvalidServerURL));
  EXPECT_TRUE(stub_->Requests().empty());

  bind();
  const size_t requests = stub_->Requests().size();
  stub_->Close();
  EXPECT_TRUE(base::Is(startBinding().error(), ErrNodeAlreadyConnected));
  EXPECT_EQ(stub_->Requests().size(), requests);
}

TEST_F(ManagerTest, UnusableCreatedBindingLeavesNothingPending) {
  const std::string exact_body = [] {
    std::string body = base::EncodeJson(base::Json{{"data", createdData()}});
    return body + std::string((1 << 20) - body.size(), ' ');
  }();
  const struct {
    std::string name;
    StubAnswer answer;
    const base::Error* want;  // null: accepted
  } kCases[] = {
      {"binding id not a UUID", envelope(201, [] { auto d = createdData(); d["binding_id"] = "b-1"; return d; }()),
       &ErrCloudRejected},
      {"device code of 31 bytes", envelope(201, [] { auto d = createdData(); d["device_code"] = deviceCode(31); return d; }()),
       &ErrCloudRejected},
      {"device code without prefix",
       envelope(201, [] { auto d = createdData(); d["device_code"] = base::Base64URLEncode(std::string(32, 'a')); return d; }()),
       &ErrCloudRejected},
      {"blank pairing code", envelope(201, [] { auto d = createdData(); d["pairing_code"] = "  "; return d; }()),
       &ErrCloudRejected},
      {"expiry already past", envelope(201, createdData("2026-03-01T10:00:00Z")), &ErrCloudRejected},
      {"malformed expiry", envelope(201, createdData("soon")), &ErrCloudRejected},
      {"not JSON", StubAnswer::Body(201, "<html>"), &ErrCloudRejected},
      {"a redirect", StubAnswer::Redirect(302, "/elsewhere"), &ErrCloudRejected},
      {"refused", StubAnswer::Body(500, R"({"error":{"message":"   "}})"), &ErrCloudRejected},
      {"one byte over the limit", StubAnswer::Body(201, exact_body + " "), &ErrCloudRejected},
      {"exactly at the limit", StubAnswer::Body(201, exact_body), nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    manager_ = newManager(stub_->URL());
    stub_->Enqueue(std::string(kCreateRoute), c.answer);
    auto started = startBinding();
    if (c.want == nullptr) {
      ASSERT_TRUE(started) << started.error().Text();
      EXPECT_EQ(state(), "pending");
      continue;
    }
    ASSERT_FALSE(started);
    EXPECT_TRUE(base::Is(started.error(), *c.want)) << started.error().Text();
    EXPECT_EQ(state(), "disconnected");
    EXPECT_TRUE(base::Is(manager_->PollBinding(ctx_).error(), ErrNoPendingBinding));
  }
}

TEST_F(ManagerTest, CloudErrorTexts) {
  stub_->Enqueue(std::string(kCreateRoute), StubAnswer::Body(500, R"({"error":{"message":"   "}})"));
  auto blank = startBinding();
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().Text().ends_with(": HTTP 500")) << blank.error().Text();
  stub_->Enqueue(std::string(kCreateRoute), StubAnswer::Body(403, R"({"error":{"message":" 公司已满 "}})"));
  EXPECT_EQ(startBinding().error().Text(), "云端 Server 拒绝了节点绑定: 公司已满");
  stub_->Close();
  auto down = startBinding();
  ASSERT_FALSE(down);
  EXPECT_TRUE(base::Is(down.error(), ErrCloudUnavailable)) << down.error().Text();
}

TEST_F(ManagerTest, ExpiryDropsThePendingBinding) {
  // Reported by the cloud: 410 on the status poll drops it, 410 from "/v1/node/me" does not.
  stub_->Enqueue(std::string(kCreateRoute), envelope(201, createdData()));
  ASSERT_TRUE(startBinding());
  stub_->Enqueue(statusRoute(), envelope(200, confirmed()));
  stub_->Enqueue(std::string(kMeRoute), StubAnswer::Body(410, "{}"));
  EXPECT_TRUE(base::Is(manager_->PollBinding(ctx_).error(), ErrBindingExpired));
  EXPECT_EQ(state(), "pending");
  stub_->Enqueue(statusRoute(), StubAnswer::Body(410, "{}"));
  EXPECT_TRUE(base::Is(manager_->PollBinding(ctx_).error(), ErrBindingExpired));
  EXPECT_EQ(state(), "disconnected");

  for (std::string_view cloud_state : {"expired", "cancelled"}) {
    stub_->Enqueue(std::string(kCreateRoute), envelope(201, createdData()));
    ASSERT_TRUE(startBinding());
    stub_->Enqueue(statusRoute(), envelope(200, {{"status", cloud_state}}));
    EXPECT_TRUE(base::Is(manager_->PollBinding(ctx_).error(), ErrBindingExpired)) << cloud_state;
    EXPECT_EQ(state(), "disconnected") << cloud_state;
  }

  // Noticed here: the status says "expired" once, a poll refuses without asking the cloud.
  stub_->Enqueue(std::string(kCreateRoute), envelope(201, createdData()));
  ASSERT_TRUE(startBinding());
  clock_.Advance(std::chrono::minutes(10));
  auto expired = manager_->CurrentStatus(ctx_);
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->State, "expired");
  EXPECT_EQ(expired->Message, "二维码已过期，请重新发起连接。");
  EXPECT_EQ(state(), "disconnected");

  stub_->Enqueue(std::string(kCreateRoute), envelope(201, createdData("2026-03-01T10:20:00Z")));
  ASSERT_TRUE(startBinding());
  clock_.Advance(std::chrono::minutes(10));
  const size_t polls = stub_->Count(statusRoute());
  EXPECT_TRUE(base::Is(manager_->PollBinding(ctx_).error(), ErrBindingExpired));
  EXPECT_EQ(stub_->Count(statusRoute()), polls);
  EXPECT_EQ(state(), "disconnected");
}

TEST_F(ManagerTest, ConfirmationThatDoesNotMatchKeepsThePendingBinding) {
  stub_->Enqueue(std::string(kCreateRoute), envelope(201, createdData()));
  ASSERT_TRUE(startBinding());
  const struct {
    std::string name;
    base::Json status;
    std::optional<base::Json> me;
  } kCases[] = {
      {"confirmed without node", {{"status", "confirmed"}, {"company", {{"id", "company-1"}}}}, std::nullopt},
      {"unknown state", {{"status", "later"}}, std::nullopt},
      {"another node", confirmed(), base::Json{{"node", remoteNode("node-2")}}},
      {"another company", confirmed(), base::Json{{"node", remoteNode("node-1", "company-2")}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    stub_->Enqueue(statusRoute(), envelope(200, c.status));
    if (c.me) stub_->Enqueue(std::string(kMeRoute), envelope(200, *c.me));
    EXPECT_TRUE(base::Is(manager_->PollBinding(ctx_).error(), ErrCloudRejected));
    EXPECT_EQ(state(), "pending");
    EXPECT_FALSE(std::filesystem::exists(credentialPath()));
  }
}

TEST_F(ManagerTest, DeviceReconnectKeepsTheNodeAndItsCreationTime) {
  bind();
  const std::string secret = *secrets_->Get(ctx_, platform::kCredentialService, platform::kCredentialUserCloudNode);
  clock_.Advance(std::chrono::hours(24));

  // A confirmation naming another company leaves the file as it was.
  const std::string before = testsupport::ReadFile(credentialPath());
  stub_->Enqueue(std::string(kReconnectRoute), envelope(201, createdData("2026-03-02T10:10:00Z")));
  auto started = manager_->StartDeviceReconnect(ctx_);
  ASSERT_TRUE(started) << started.error().Text();
  EXPECT_EQ(started->Message, "请用原来的手机 App 扫描二维码重新连接。");
  EXPECT_EQ(stub_->Requests(kReconnectRoute).at(0).Header("Authorization"), "Bearer " + secret);
  // A second start while it is live answers the same pairing without the cloud.
  EXPECT_EQ(manager_->StartDeviceReconnect(ctx_)->PairingPayload, started->PairingPayload);
  EXPECT_EQ(stub_->Count(kReconnectRoute), 1u);

  stub_->Enqueue(statusRoute(), envelope(200, confirmed("新公司", "node-1", "company-2")));
  stub_->Enqueue(std::string(kMeRoute), envelope(200, {{"node", remoteNode("node-1", "company-2")}}));
  EXPECT_TRUE(base::Is(manager_->PollBinding(ctx_).error(), ErrCloudRejected));
  EXPECT_EQ(testsupport::ReadFile(credentialPath()), before);

  stub_->Enqueue(statusRoute(), envelope(200, confirmed("改名公司")));
  stub_->Enqueue(std::string(kMeRoute), envelope(200, {{"node", remoteNode()}}));
  auto connected = manager_->PollBinding(ctx_);
  ASSERT_TRUE(connected) << connected.error().Text();
  EXPECT_EQ(connected->Company->Name, "改名公司");
  const base::Json saved = base::ParseJson(testsupport::ReadFile(credentialPath())).value();
  EXPECT_EQ(saved["createdAt"], "2026-03-01T10:00:00Z");
  EXPECT_EQ(saved["company"]["name"], "改名公司");
  EXPECT_EQ(*secrets_->Get(ctx_, platform::kCredentialService, platform::kCredentialUserCloudNode), secret);
}

TEST_F(ManagerTest, CredentialFileOfTheOlderFormIsMigrated) {
  const std::string secret = randomToken(kNodeSecretPrefix);
  std::filesystem::create_directories(std::filesystem::path(credentialPath()).parent_path());
  {
    std::ofstream out(credentialPath());
    out << base::EncodeJson(base::Json{{"version", 1},
                                       {"serverUrl", stub_->URL()},
                                       {"nodeSecret", secret},
                                       {"company", {{"id", "company-1"}, {"name", "旧公司"}}},
                                       {"node", {{"id", "node-1"}, {"companyId", "company-1"}}},
                                       {"createdAt", "2025-01-02T03:04:05.123456789Z"}});
  }
  EXPECT_EQ(state(), "connected");
  EXPECT_EQ(*secrets_->Get(ctx_, platform::kCredentialService, platform::kCredentialUserCloudNode), secret);
  const std::string file = testsupport::ReadFile(credentialPath());
  EXPECT_EQ(file.find(secret), std::string::npos);
  const base::Json saved = base::ParseJson(file).value();
  EXPECT_EQ(saved["nodeSecretStored"], true);
  EXPECT_EQ(saved["createdAt"], "2025-01-02T03:04:05.123456789Z");
  EXPECT_FALSE(saved.contains("nodeSecret"));

  ASSERT_TRUE(secrets_->Delete(ctx_, platform::kCredentialService, platform::kCredentialUserCloudNode));
  auto broken = manager_->CurrentStatus(ctx_);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(base::Is(broken.error(), ErrCredentialStorage));
  EXPECT_EQ(broken.error().Text(), "节点凭据保存失败: 节点凭据内容无效");
  EXPECT_TRUE(base::Is(startBinding().error(), ErrCredentialStorage));
}

}  // namespace
}  // namespace velmar::cloudnode
