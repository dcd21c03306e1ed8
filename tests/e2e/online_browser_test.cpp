// Company communication's outside part from a real browser: chromium on velmar's page signs in,
// registers and reads the friends, groups, requests and business circle of a StubServer playing
// the cloud, through the running program's social proxy (webui_online.mjs), and chats with a
// friend and a group whose first messages come down the cloud's event stream, which also brings a
// burst of updates on the script's cue; here the cloud's
// side is checked: what the sign-in forms sent, the decisions, image fetches, acknowledgements and
// chat messages made as the account, and that the password never reached the program's log.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "tests/e2e/browser_script.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/state_wait.h"
#include "tests/support/stub_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::LiveStream;
using testsupport::StubAnswer;

// The script's cue, asked of the stand-in, for the burst of updates on the event stream.
constexpr std::string_view kBurstCue = "POST /cue/update-burst";

constexpr std::string_view kPassword = "pw-online-7731";
constexpr std::string_view kHostileName = R"(<img src=x onerror="window.__pwned=1">林董)";
constexpr std::string_view kHostileGroup = R"(<b onmouseover="window.__pwned=1">行业群</b>)";
constexpr std::string_view kHostileText = R"(<script>window.__pwned=1</script><img src=y onerror="window.__pwned=1">)";
// A 1×1 PNG.
constexpr std::string_view kPixelPNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

StubAnswer Json(int status, const base::Json& body) { return StubAnswer::Body(status, base::EncodeJson(body)); }

StubAnswer SignedIn(int status, std::string_view access) {
  return Json(status, {{"data",
                        {{"user", {{"id", "user-1"}, {"email", "chair@example.com"}}},
                         {"profile", {{"display_name", "王董"}}},
                         {"tokens", {{"access_token", access}, {"refresh_token", "rt-" + std::string(access)}}}}}});
}

class OnlineBrowserProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    auto started = testsupport::StubServer::Start();
    ASSERT_TRUE(started) << started.error().Text();
    cloud_ = std::move(*started);
    // A company already set up, so the page opens on company communication.
    std::filesystem::create_directories(home_.path() / ".velmar");
    std::ofstream(home_.path() / ".velmar" / "config.yaml")
        << "company:\n  name: Acme\n  owner:\n    name: 王董\n    appearance: chairman-03\n    locked: true\n"
           "  assistant:\n    generated: true\n";
  }

  void ScriptTheCloud() {
    // Refused twice (the cloud's "error", then a page that is no JSON), then taken.
    cloud_->Enqueue("POST /v1/auth/login", Json(401, {{"error", "邮箱或密码错误"}}));
    cloud_->Enqueue("POST /v1/auth/login", StubAnswer::Body(500, "<html>bad gateway</html>", "text/html"));
    cloud_->Enqueue("POST /v1/auth/login", SignedIn(200, "at-1"));
    cloud_->Enqueue("POST /v1/auth/register", Json(409, {{"message", "该邮箱已注册"}}));
    cloud_->Enqueue("POST /v1/auth/register", SignedIn(201, "at-2"));
    cloud_->SetDefault("POST /v1/auth/logout", StubAnswer::Body(204, ""));
    cloud_->SetDefault("GET /v1/friends",
                       Json(200, {{"data",
                                   {{"friends",
                                     {{{"user_id", "u-lin"}, {"display_name", kHostileName}, {"online", true}},
                                      {{"user_id", "u-zhao"}, {"display_name", "赵董"}}}}}}}));
    cloud_->SetDefault("GET /v1/social-groups",
                       Json(200, {{"data", {{"groups", {{{"id", "g-1"}, {"name", kHostileGroup}}}}}}}));
    cloud_->SetDefault(
        "GET /v1/friend-requests",
        Json(200, {{"data", {{"friend_requests", {{{"id", "fr-1"}, {"from", {{"user_id", "u-wu"}, {"display_name", "吴董"}}}}}}}}}));
    cloud_->SetDefault("GET /v1/social-group-invitations", Json(200, {{"data", {{"invitations", base::Json::array()}}}}));
    cloud_->SetDefault("POST /v1/friend-requests/fr-1/accept", Json(200, {{"data", {{"accepted", true}}}}));
    // The post's images: the local proxy's address, one of another site and one of the cloud's own
    // form, which velmar rewrites to its proxy's; the other site's is never shown.
    const base::Json post = {
        {"id", "p-1"},
        {"content", kHostileText},
        {"author", {{"display_name", "林董"}}},
        {"images",
         {{{"id", "img-1"}, {"url", "/api/social/business-circle/images/img-1/content"}},
          {{"id", "img-2"}, {"url", "https://tracker.example/pixel.gif"}},
          {{"id", "img-3"}, {"url", "/v1/business-circle/images/img-3/content"}}}},
        {"comments", {{{"id", "c-1"}, {"content", "<i>好</i>"}, {"author", {{"display_name", "赵董"}}}}}}};
    cloud_->SetDefault("GET /v1/business-circle/posts", Json(200, {{"data", {{"posts", {post}}}}}));
    auto png = base::Base64Decode(kPixelPNG);
    ASSERT_TRUE(png);
    cloud_->SetDefault("GET /v1/business-circle/images/img-1/content", StubAnswer::Body(200, *png, "image/png"));
    // The picture the chairman sends a friend: the file the script picks, and the cloud's record of it.
    std::ofstream(picture_path(), std::ios::binary) << *png;
    cloud_->SetDefault("POST /v1/social-attachments",
                       Json(201, {{"data",
                                   {{"attachment",
                                     {{"id", "att-pic"},
                                      {"kind", "image"},
                                      {"name", "pixel.png"},
                                      {"media_type", "image/png"},
                                      {"size_bytes", png->size()},
                                      {"sha256", base::HexEncode(base::SHA256(*png))},
                                      {"status", "available"},
                                      {"expires_at", "2099-01-01T00:00:00Z"},
                                      {"created_at", "2026-03-01T10:00:00Z"},
                                      {"updated_at", "2026-03-01T10:00:00Z"}}}}}}));

    // The chats: a friend's message and a group's wait on the event stream for the first
    // connection, which the sign-in opens; the chairman's replies are taken.
    events_ = std::make_shared<LiveStream>();
    cloud_->SetDefault("GET /v1/events", StubAnswer::Live(events_));
    events_->SendEvent(
        base::EncodeJson(base::Json{{"type", "friend_message.incoming"},
                                    {"data",
                                     {{"id", "m-1"},
                                      {"content", kHostileText},
                                      {"created_at", "2026-03-01T10:00:00Z"},
                                      {"sender", {{"user_id", "u-lin"}, {"display_name", kHostileName}}}}}}));
    events_->SendEvent(base::EncodeJson(base::Json{
        {"type", "social_group.message_incoming"},
        {"data",
         {{"id", "gm-1"},
          {"group_id", "g-1"},
          {"group_name", kHostileGroup},
          {"content", kHostileText},
          {"created_at", "2026-03-01T10:00:00Z"},
          {"sender", {{"kind", "human"}, {"user_id", "u-lin"}, {"display_name", kHostileName}}}}}}));
    cloud_->SetDefault("POST /v1/friend-messages/m-1/ack", StubAnswer::Body(204, ""));
    cloud_->SetDefault("POST /v1/social-group-messages/gm-1/ack", StubAnswer::Body(204, ""));
    cloud_->SetDefault("POST /v1/friends/u-lin/messages", StubAnswer::Body(202, "{}"));
    cloud_->SetDefault("POST /v1/social-groups/g-1/messages", StubAnswer::Body(201, "{}"));
    cloud_->SetDefault("POST /v1/friend-messages/m-9/ack", StubAnswer::Body(204, ""));
    cloud_->SetDefault(std::string(kBurstCue), StubAnswer::Body(204, ""));
    const base::Json members = {
        {{"profile", {{"user_id", "u-lin"}, {"display_name", kHostileName}}},
         {"role", "owner"},
         {"online", true}},
        {{"profile", {{"user_id", "user-1"}, {"display_name", "王董"}}}, {"role", "member"}}};
    cloud_->SetDefault("GET /v1/social-groups/g-1", Json(200, {{"data",
                                                                {{"group",
                                                                  {{"id", "g-1"},
                                                                   {"name", kHostileGroup},
                                                                   {"owner_user_id", "u-lin"},
                                                                   {"members", members}}}}}}));
  }

  // On the script's cue, on the one stream velmar holds open: three circle updates and a friend's
  // message, written at once.
  void WriteTheBurstOnCue(const std::atomic<bool>& script_ended) {
    while (!script_ended && !cloud_->WaitForCount(kBurstCue, 1, 100ms)) {
    }
    if (script_ended) return;
    EXPECT_TRUE(events_->WaitForOpen(1, testsupport::kStateWait));
    std::string burst;
    for (const std::string type : {"post_created", "reaction_changed", "comment_created"}) {
      burst +=
          "data: " +
          base::EncodeJson(base::Json{{"type", "business_circle." + type}, {"data", {{"post_id", "p-9"}}}}) +
          "\n\n";
    }
    burst += "data: " +
             base::EncodeJson(base::Json{
                 {"type", "friend_message.incoming"},
                 {"data", {{"id", "m-9"}, {"content", "hi"}, {"sender", {{"user_id", "u-zhao"}}}}}}) +
             "\n\n";
    events_->Send(burst);
  }

  std::filesystem::path picture_path() const { return home_.path() / "pixel.png"; }

  std::unique_ptr<testsupport::StubServer> cloud_;
  std::shared_ptr<LiveStream> events_;
};

TEST_F(OnlineBrowserProgram, SignsInReadsTheFriendsAndTheCircleAndShowsTheCloudsText) {
  ASSERT_TRUE(testing::BrowserPeersInstalled());
  ScriptTheCloud();
  Serving serving = StartServing({{"VELMAR_CLOUD_SERVER_URL", cloud_->URL()},
                                  {"VELMAR_CLOUD_NODE_PATH", (home_.path() / "cloud" / "cloud-node.json").string()}});
  ASSERT_TRUE(serving.health) << serving.child.Output();

  std::atomic<bool> script_ended = false;
  std::thread burst([&] { WriteTheBurstOnCue(script_ended); });
  const std::string output =
      testing::RunBrowserScript("webui_online.mjs", {std::to_string(port_), cloud_->URL(), picture_path().string()}, home_, 280s);
  script_ended = true;
  burst.join();
  const base::Json result = testing::BrowserResult(output);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_EQ(result["failures"], base::Json::array()) << output;

  // The login form sends exactly the email, the password and the device's name; registering adds
  // the display name and the chairman's appearance.
  const auto logins = cloud_->Requests("POST /v1/auth/login");
  ASSERT_EQ(logins.size(), 3u);
  for (const auto& login : logins) {
    const base::Json body = login.JsonBody();
    ASSERT_TRUE(body.is_object()) << login.body;
    std::set<std::string> keys;
    for (const auto& [key, _] : body.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"device_name", "email", "password"})) << login.body;
    EXPECT_EQ(body["email"], "chair@example.com");
    EXPECT_EQ(body["password"], kPassword);
    EXPECT_FALSE(body["device_name"].get<std::string>().empty());
  }
  const auto registers = cloud_->Requests("POST /v1/auth/register");
  ASSERT_EQ(registers.size(), 2u);
  for (const auto& registration : registers) {
    const base::Json body = registration.JsonBody();
    ASSERT_TRUE(body.is_object()) << registration.body;
    std::set<std::string> keys;
    for (const auto& [key, _] : body.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"chairman_appearance", "device_name", "display_name", "email", "password"}))
        << registration.body;
    EXPECT_EQ(body["display_name"], "王董");
    EXPECT_EQ(body["chairman_appearance"], "chairman-03");
  }

  // What the page read and decided went to the cloud as the signed-in account.
  ASSERT_EQ(cloud_->Count("POST /v1/friend-requests/fr-1/accept"), 1u);
  EXPECT_EQ(cloud_->Requests("POST /v1/friend-requests/fr-1/accept").at(0).Header("Authorization"), "Bearer at-1");
  ASSERT_GE(cloud_->Count("GET /v1/business-circle/images/img-1/content"), 1u);
  EXPECT_EQ(cloud_->Requests("GET /v1/business-circle/images/img-1/content").at(0).Header("Authorization"), "Bearer at-1");
  // The messages from the stream were acknowledged as the account, and the chairman's replies
  // reached the cloud with the page's IDs and trimmed text.
  for (const std::string route :
       {"POST /v1/friend-messages/m-1/ack", "POST /v1/social-group-messages/gm-1/ack"}) {
    ASSERT_GE(cloud_->Count(route), 1u) << route;
    EXPECT_EQ(cloud_->Requests(route).at(0).Header("Authorization"), "Bearer at-1") << route;
  }
  struct Reply {
    std::string route;
    std::string content;
    base::Json page_id;
    size_t count;
  };
  for (const Reply& reply :
       {Reply{"POST /v1/friends/u-lin/messages", "你好，林董", result["sent"]["friend"], 2},
        Reply{"POST /v1/social-groups/g-1/messages", "各位好", result["sent"]["group"], 1}}) {
    const auto sent = cloud_->Requests(reply.route);
    ASSERT_EQ(sent.size(), reply.count) << reply.route;
    EXPECT_EQ(sent.at(0).Header("Authorization"), "Bearer at-1") << reply.route;
    const base::Json body = sent.at(0).JsonBody();
    ASSERT_TRUE(body.is_object()) << sent.at(0).body;
    EXPECT_EQ(body["content"], reply.content) << sent.at(0).body;
    EXPECT_EQ(body["id"], reply.page_id) << sent.at(0).body;
  }

  // The picture reached the cloud before the message that names it.
  const auto uploads = cloud_->Requests("POST /v1/social-attachments");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_NE(uploads.at(0).body.find("u-lin"), std::string::npos) << uploads.at(0).body;
  const base::Json with_picture = cloud_->Requests("POST /v1/friends/u-lin/messages").at(1).JsonBody();
  EXPECT_EQ(with_picture["attachment_ids"], base::Json::array({"att-pic"})) << with_picture.dump();
  EXPECT_EQ(with_picture["content"], "看看这张图") << with_picture.dump();

  // The burst's friend message was stored and acknowledged before the page saw it.
  ASSERT_EQ(cloud_->Count(kBurstCue), 1u);
  ASSERT_GE(cloud_->Count("POST /v1/friend-messages/m-9/ack"), 1u);
  EXPECT_EQ(cloud_->Requests("POST /v1/friend-messages/m-9/ack").at(0).Header("Authorization"),
            "Bearer at-2");

  ASSERT_EQ(cloud_->Count("POST /v1/auth/logout"), 1u);
  EXPECT_EQ(cloud_->Requests("POST /v1/auth/logout").at(0).Header("Authorization"), "Bearer at-1");

  serving.child.Signal(SIGTERM);
  EXPECT_EQ(serving.child.Wait(10s), 0) << serving.child.Output();
  EXPECT_EQ(serving.child.Output().find(kPassword), std::string::npos) << "the password reached the log";
}

}  // namespace
}  // namespace velmar
