// Relayed requests answered inside the process: the mobile handlers of the assembled API over a
// real state.db, the web files of a test tree, and an in-memory observability service.
#include "internal/api/cloudrelay/cloud_node_relay.h"

#include <gtest/gtest.h>

#include "internal/assembly/local_api.h"
#include "internal/base/json.h"
#include "internal/observability/memory_service.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::api::cloudrelay {
namespace {

// This must be the path that the handler derives from the appearance "assistant-03"; if the two
// drift apart, the portrait test gets a 404.
constexpr std::string_view kSpritePath =
    "assets/office-sprites/characters/assistant-03/standing/character-assistant-03-standing.png";
// The PNG signature followed by plain text: not a real picture, but its first byte is not valid
// UTF-8, so an exact match shows that the body passes through as raw bytes.
const std::string kSpriteBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "assistant-03 standing";

// The error answers end with a newline, which a comparison of whole bodies has to include.
std::string errorBody(std::string_view message) {
  return base::EncodeJson(base::Json{{"error", std::string(message)}}) + "\n";
}

// Puts the relay over the mobile handlers of an assembled API, with a recording function in place
// of the voice handler. Requests are calls to relay(); no socket is opened.
class CloudNodeRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with a null store.
    ASSERT_NE(store_, nullptr);
    api_ = assembly::LocalAPI::New({.Store = store_, .WebFiles = &web_files_});
    relay_ = std::make_unique<CloudNodeRelay>(
        CloudNodeRelayDeps{.Mobile = api_->Mobile(),
                           .Transcription =
                               [this](httpserver::Request& r, httpserver::ResponseWriter& w) {
                                 // Keeps what the handler was given for the test to look at. It
                                 // writes a body without setting a status, so it also covers the
                                 // default of 200.
                                 transcription_type_ = r.Headers().Get("Content-Type");
                                 transcription_body_ = r.ReadBody().value_or("<unreadable>");
                                 w.Headers().Set("Content-Type", "application/json");
                                 (void)w.Write(R"({"text":"你好"})");
                               },
                           .WebFiles = &web_files_,
                           .Observability = &observed_});
  }

  cloudnode::RelayResponse relay(std::string method, std::string path, std::string body = "") {
    return relay_->HandleCloudNodeRequest(base::Context::Background(), {.Version = 1,
                                                                        .Type = "request",
                                                                        .RequestID = "rid-1",
                                                                        .Method = method,
                                                                        .Path = path,
                                                                        .Body = body});
  }

  // Stores a company conversation whose only participant is the executive assistant, which is what
  // the secretary's paths look for. The appearance decides which sprite is asked for.
  void addOffice(std::string_view appearance) {
    domain::Conversation office = store::testing::MakeConversation("conv-office");
    office.Kind = std::string(domain::kConversationKindCompany);
    office.Participants = {{.ID = "zoe",
                            .Name = "Zoe",
                            .Role = std::string(domain::kEmployeeRoleExecutiveAssistant),
                            .Appearance = std::string(appearance)}};
    ASSERT_TRUE(store_->CreateConversation({}, office));
  }

  testsupport::TempDir dir_;
  // The order of the members matters: they are destroyed from last to first, so relay_ goes before
  // observed_ and web_files_, to which it holds plain pointers.
  resources::EmbeddedFS web_files_ =
      resources::EmbeddedFS::FromFiles({{std::string(kSpritePath), kSpriteBytes}});
  std::shared_ptr<store::SQLiteStore> store_;
  std::unique_ptr<assembly::LocalAPI> api_;
  observability::MemoryService observed_;
  std::unique_ptr<CloudNodeRelay> relay_;
  std::string transcription_type_;
  std::string transcription_body_;
};

TEST_F(CloudNodeRelayTest, EachMethodAndPathReachesItsHandler) {
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string body_has;
    std::string body = "";
  };
  const std::string no_capability = "云端请求的本地能力不存在";
  // No office is stored, so the secretary's paths answer 404 with the handler's own text. That
  // text differs from no_capability, which is how a case tells a handler that was reached from a
  // path that names none. The conversation and employee cases with no_capability show that a known
  // prefix is not enough: the rest of the path and the method must fit too.
  const Case cases[] = {
      {"GET", "/api/mobile/directory", 200, "\"teams\""},
      {"GET", "/api/mobile/secretary", 404, "请先在 Mac 上初始化董事长秘书"},
      {"POST", "/api/mobile/secretary/messages", 404, "请先在 Mac 上初始化董事长秘书",
       R"({"content":"在吗"})"},
      {"GET", "/api/mobile/secretary/avatar", 404, "请先在 Mac 上初始化董事长秘书"},
      {"GET", "/api/mobile/employees/nobody/configuration", 404, ""},
      {"GET", "/api/mobile/employees/e1", 404, no_capability},
      {"DELETE", "/api/mobile/employees/e1/configuration", 404, no_capability},
      {"GET", "/api/mobile/conversations/c1/targets", 404, no_capability},
      {"PATCH", "/api/mobile/conversations/c1/targets/group", 404, no_capability},
      {"POST", "/api/mobile/conversations/c1/targets/group", 404, no_capability},
      {"GET", "/api/mobile/other", 404, no_capability},
      {"GET", "/api/conversations", 404, no_capability},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    cloudnode::RelayResponse response = relay(c.method, c.path, c.body);
    EXPECT_EQ(response.RequestID, "rid-1");
    EXPECT_EQ(response.Status, c.status) << response.Body;
    EXPECT_EQ(response.ContentType, "application/json");
    EXPECT_NE(response.Body.find(c.body_has), std::string::npos) << response.Body;
  }
  // The loop only looks for a part of the body; this pins one refusal in full.
  EXPECT_EQ(relay("GET", "/api/mobile/other").Body, errorBody(no_capability));
}

TEST_F(CloudNodeRelayTest, AConversationPathReachesItsHandlerWithTheIDsUnescaped) {
  // The space in the ID is the point of the test: it has to be sent as "%20" and found again as a
  // space.
  domain::Conversation team = store::testing::MakeConversation("c 1");
  team.Kind = std::string(domain::kConversationKindTeam);
  team.Participants = {{.ID = "amy", .Name = "Amy", .Role = std::string(domain::kEmployeeRoleEmployee)}};
  ASSERT_TRUE(store_->CreateConversation({}, team));
  // "c%201" is "c", an escaped space and "1", so the handler must look up "c 1".
  cloudnode::RelayResponse chat = relay("GET", "/api/mobile/conversations/c%201/targets/amy");
  EXPECT_EQ(chat.Status, 200) << chat.Body;
  EXPECT_NE(chat.Body.find("\"conversationId\":\"c 1\""), std::string::npos) << chat.Body;
  // The path is well formed but the conversation "c1" does not exist, so this 404 comes from
  // looking it up and not from the routing.
  cloudnode::RelayResponse missing = relay("GET", "/api/mobile/conversations/c1/targets/amy");
  EXPECT_EQ(missing.Status, 404) << missing.Body;
}

TEST_F(CloudNodeRelayTest, TheTranscriptionGetsTheBodyAsJSON) {
  cloudnode::RelayResponse response =
      relay("POST", "/api/mobile/secretary/transcriptions", R"({"audio":"UklGRg=="})");
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, R"({"text":"你好"})");
  // The frame has no field for a content type; the relay sets it for a POST, since the handlers
  // read bodies only as JSON.
  EXPECT_EQ(transcription_type_, "application/json");
  EXPECT_EQ(transcription_body_, R"({"audio":"UklGRg=="})");
}

TEST_F(CloudNodeRelayTest, TheSecretaryPortraitIsTheSpriteOfItsAppearance) {
  // This appearance is the one whose sprite is in the test tree.
  addOffice("assistant-03");
  cloudnode::RelayResponse portrait = relay("GET", "/api/mobile/secretary/avatar");
  EXPECT_EQ(portrait.Status, 200);
  EXPECT_EQ(portrait.ContentType, "image/png");
  // Written as a plain comparison so that a failure does not print the binary body.
  EXPECT_TRUE(portrait.Body == kSpriteBytes);
}

TEST_F(CloudNodeRelayTest, APortraitWithoutItsSpriteIsThePlainNotFound) {
  // The secretary exists, but the tree holds only the sprite of assistant-03, so the lookup
  // succeeds and the file is what is missing.
  addOffice("assistant-01");
  cloudnode::RelayResponse portrait = relay("GET", "/api/mobile/secretary/avatar");
  EXPECT_EQ(portrait.Status, 404);
  // This answer comes from the static file side, so it is plain text and not the JSON error of the
  // other refusals.
  EXPECT_EQ(portrait.ContentType, "text/plain; charset=utf-8");
  EXPECT_EQ(portrait.Body, "404 page not found\n");
}

TEST_F(CloudNodeRelayTest, AFrameThatMakesNoRequestIsABadRequest) {
  // The frames fail at different steps: "G T" and the empty method in validMethod, the path
  // without its slash in the check for one, and "%zz" when the URL is parsed, as it is no valid
  // escape. All must end in the same answer.
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"G T", "/api/mobile/directory"},
                                                        {"", "/api/mobile/directory"},
                                                        {"GET", "api/mobile/directory"},
                                                        {"GET", "/api/mobile/%zz"}}) {
    SCOPED_TRACE(method + " " + path);
    cloudnode::RelayResponse response = relay(method, path);
    EXPECT_EQ(response.Status, 400);
    EXPECT_EQ(response.Body, errorBody("云端请求内容无效"));
  }
}

TEST_F(CloudNodeRelayTest, EachRequestIsOneHTTPSpanWhileObservabilityIsOn) {
  (void)relay("GET", "/api/mobile/directory");
  (void)relay("GET", "/api/mobile/nothing");
  std::vector<observability::SpanRecord> spans = observed_.Spans();
  // Fatal, because the loop uses the index of a span to read statuses, which has two entries.
  ASSERT_EQ(spans.size(), 2u);
  // In the order of the two requests above.
  const int statuses[] = {200, 404};
  for (size_t i = 0; i < spans.size(); ++i) {
    const observability::SpanRecord& span = spans[i];
    EXPECT_EQ(span.name, "HTTP cloud.relay");
    EXPECT_EQ(span.meta.Kind, "http");
    EXPECT_EQ(span.meta.Purpose, "cloud_relay");
    EXPECT_TRUE(span.ended);
    // Holds for the 404 as well, since only a status of 500 or more ends a span as failed.
    EXPECT_EQ(span.status, "succeeded");
    // Attributes are compared in their JSON form, so a text has quotes and the status, a number,
    // has none.
    EXPECT_EQ(base::EncodeJson(span.attributes.at("http.request.method").Get()), "\"GET\"");
    EXPECT_EQ(base::EncodeJson(span.attributes.at("http.route").Get()), "\"cloud_relay\"");
    EXPECT_EQ(base::EncodeJson(span.attributes.at("http.response.status_code").Get()),
              std::to_string(statuses[i]));
  }

  // Switching observability off must not touch the answers: the request still gets its 404 and the
  // number of spans stays at two.
  observed_.SetEnabled(false);
  cloudnode::RelayResponse unobserved = relay("GET", "/api/mobile/nothing");
  EXPECT_EQ(unobserved.Status, 404);
  EXPECT_EQ(observed_.Spans().size(), 2u);
}

TEST_F(CloudNodeRelayTest, AFailedRequestEndsItsSpanFailed) {
  store_.reset();
  api_.reset();
  std::shared_ptr<store::SQLiteStore> broken = testsupport::OpenTestStore(dir_);
  ASSERT_NE(broken, nullptr);
  // The store opens normally and is then closed, so reading the secretary fails with an error
  // other than "not found", which leads to the 500 branch.
  ASSERT_TRUE(broken->Close());
  auto api = assembly::LocalAPI::New({.Store = broken, .WebFiles = &web_files_});
  // The web files are left out here because the failure comes before any sprite is looked for.
  CloudNodeRelay relay_over_closed(CloudNodeRelayDeps{.Mobile = api->Mobile(), .Observability = &observed_});
  cloudnode::RelayResponse response = relay_over_closed.HandleCloudNodeRequest(
      base::Context::Background(), {.Version = 1,
                                    .Type = "request",
                                    .RequestID = "rid-2",
                                    .Method = "GET",
                                    .Path = "/api/mobile/secretary/avatar"});
  EXPECT_EQ(response.Status, 500);
  // The app gets the fixed text and not the store's own error.
  EXPECT_EQ(response.Body, errorBody("读取秘书头像失败，请稍后重试"));
  std::vector<observability::SpanRecord> spans = observed_.Spans();
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was
  // recorded.
  ASSERT_FALSE(spans.empty());
  // The last span is the one of this request.
  EXPECT_EQ(spans.back().status, "failed");
  EXPECT_EQ(spans.back().error_type, "internal");
}

}  // namespace
}  // namespace velmar::api::cloudrelay
