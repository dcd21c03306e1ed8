/*
 * Drives the social routes and the two proxy writers through a response recorder, with no server
 * running. The route tests take handlers from Routes() and call them directly, first without a
 * manager and then with a manager but none of the optional dependencies, to pin which refusal
 * wins. The writer tests feed hand-made cloud answers and errors through tables of cases and
 * compare status, headers and body.
 */
#include "internal/api/social/routes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/api/social/proxy_response.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/response_recorder.h"
#include "tests/support/temp_dir.h"

namespace velmar::social {
namespace {

// Pins that the manager check precedes path matching: an unknown path, and a known one under the
// wrong method such as DELETE on the session, get the same 503 and not a 404.
TEST(SocialRoutesTest, EveryPathRefusesWithoutAManager) {
  SocialRoutes routes(nullptr);
  const auto table = routes.Routes();
  // One pattern for each method; a further method has to be counted here too.
  ASSERT_EQ(table.size(), 5u);
  for (const auto& route : table) {
    // The pattern reads "GET /api/social/", so the text before the blank is the method.
    const std::string method = route.Pattern.substr(0, route.Pattern.find(' '));
    for (std::string_view path : {"/api/social/events", "/api/social/session", "/api/social/friends",
                                  "/api/social/auth/login", "/api/social/nothing/here"}) {
      auto request = httpserver::Request::New(method, std::string(path));
      ASSERT_TRUE(request);
      testsupport::ResponseRecorder w;
      route.Handle(*request, w);
      EXPECT_EQ(w.Code(), 503) << method << " " << path;
      // The trailing newline belongs to the error writer's output and is part of the comparison.
      EXPECT_EQ(w.Body(), "{\"error\":\"在线好友服务尚未配置\"}\n") << method << " " << path;
    }
  }
}

// This path is tested ahead of the general manager check in handleSocial; moving it below that
// check would change the text expected here.
TEST(SocialRoutesTest, TheBusinessCircleUploadRefusesWithoutAManagerInItsOwnWords) {
  SocialRoutes routes(nullptr);
  for (const auto& route : routes.Routes()) {
    if (!route.Pattern.starts_with("POST ")) continue;
    auto request = httpserver::Request::New("POST", "/api/social/business-circle/images");
    ASSERT_TRUE(request);
    testsupport::ResponseRecorder w;
    route.Handle(*request, w);
    EXPECT_EQ(w.Code(), 503);
    EXPECT_EQ(w.Body(), "{\"error\":\"商务圈服务暂时不可用\"}\n");
  }
}

// With a manager present the general 503 is passed, so each path shows its own refusal. The
// attachments, friends and groups dependencies stay null.
TEST(SocialRoutesTest, TheLocalPathsRefuseWithoutWhatTheyServeFrom) {
  testsupport::TempDir dir;
  SocialRoutes routes(
      SocialRoutesDeps{.Manager = cloudnode::Manager::NewManager(
                           {.CredentialPath = dir.File("cloud-node.json"),
                            .DefaultServerURL = "http://127.0.0.1:9",
                            .Credentials = std::make_shared<platform::MemoryCredentialStore>()})});
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string text;
  };
  // The secretary row is the odd one: it answers 404 and asks for a secretary to be set up first,
  // where the others answer 503.
  const Case cases[] = {
      {"GET", "/api/social/friends/f1/messages", 503, "本机消息存储不可用"},
      {"POST", "/api/social/friends/f1/messages", 503, "本机消息存储不可用"},
      {"GET", "/api/social/groups/g1/messages", 503, "本机群聊消息存储不可用"},
      {"POST", "/api/social/groups/g1/messages", 503, "本机群聊消息存储不可用"},
      {"PUT", "/api/social/groups/g1/secretary", 404, "请先在公司里初始化自己的秘书"},
      {"POST", "/api/social/attachments", 503, "本机附件能力暂时不可用"},
      {"GET", "/api/social/attachments/a1/content", 503, "本机附件能力暂时不可用"},
  };
  const auto table = routes.Routes();
  for (const Case& c : cases) {
    // All five patterns share one path, so the method alone selects the handler.
    const auto route = std::ranges::find_if(
        table, [&](const auto& candidate) { return candidate.Pattern.starts_with(c.method + " "); });
    ASSERT_NE(route, table.end()) << c.method;
    auto request = httpserver::Request::New(c.method, c.path);
    ASSERT_TRUE(request);
    testsupport::ResponseRecorder w;
    route->Handle(*request, w);
    EXPECT_EQ(w.Code(), c.status) << c.method << " " << c.path;
    EXPECT_EQ(w.Body(), "{\"error\":\"" + c.text + "\"}\n") << c.method << " " << c.path;
  }
}

// Forwarded bodies are compared without a newline, since they pass unchanged, while error bodies
// end in the one that the error writer adds.
TEST(SocialProxyResponseTest, AnErrorDecidesElseTheCloudsAnswerPasses) {
  using cloudnode::SocialResponse;
  struct Case {
    std::string name;
    base::Result<SocialResponse> answer;
    int status;
    std::string content_type;
    std::string body;
  };
  // Only the expired login becomes 401; a missing credential file is a 502 like an unreachable
  // cloud, and the exact body shows that the cause "dns" stays hidden. 600 and 99 lie just outside
  // the accepted range: their status turns into 502 but their body still passes.
  const Case cases[] = {
      {"login expired", base::Fail(cloudnode::ErrAccountLoginExpired), 401, "application/json",
       "{\"error\":\"在线登录已过期，请重新登录\"}\n"},
      {"cloud unreachable", base::Fail(cloudnode::WithCause(cloudnode::ErrCloudUnavailable, base::Error::New("dns"))),
       502, "application/json", "{\"error\":\"在线好友服务暂时不可用\"}\n"},
      {"signed out", base::Fail(cloudnode::ErrCredentialFileNotFound), 502, "application/json",
       "{\"error\":\"在线好友服务暂时不可用\"}\n"},
      {"a conflict", SocialResponse{409, "application/problem+json", R"({"error":"dup"})"}, 409,
       "application/problem+json", R"({"error":"dup"})"},
      {"no content", SocialResponse{204, "", ""}, 204, "application/json", ""},
      {"a type with blanks", SocialResponse{200, "  text/plain  ", "hi"}, 200, "text/plain", "hi"},
      {"status past 599", SocialResponse{600, "application/json", "{}"}, 502, "application/json", "{}"},
      {"status below 100", SocialResponse{99, "application/json", "{}"}, 502, "application/json", "{}"},
  };
  for (const Case& c : cases) {
    testsupport::ResponseRecorder w;
    writeSocialProxyResponse(w, c.answer);
    EXPECT_EQ(w.Code(), c.status) << c.name;
    EXPECT_EQ(w.Headers().Get("Content-Type"), c.content_type) << c.name;
    EXPECT_EQ(w.Body(), c.body) << c.name;
    // Checked for forwarded answers only; the error rows make no statement about caching.
    if (c.answer) {
      EXPECT_EQ(w.Headers().Get("Cache-Control"), "no-store") << c.name;
    }
  }
}

// The claimed type is set against the bytes in several rows: a JPEG labelled as PNG goes out as
// image/jpeg, and a GIF labelled as plain bytes is still shown inline.
TEST(SocialProxyResponseTest, PeerContentIsInlineOnlyAsARasterImage) {
  struct Case {
    std::string name;
    std::string body;
    std::string claimed;
    std::string content_type;
    bool attachment;
  };
  // The explicit lengths matter for binary text: without the 16, the WebP literal would end at its
  // first zero byte, after 5 bytes. BMP is an image too, yet not one of the four accepted types,
  // so it becomes an attachment.
  const Case cases[] = {
      {"png", std::string("\x89PNG\r\n\x1A\n", 8) + "rest", "image/png", "image/png", false},
      {"jpeg labelled png", "\xFF\xD8\xFF\xE0 jfif", "image/png", "image/jpeg", false},
      {"gif", "GIF89a....", "application/octet-stream", "image/gif", false},
      {"webp", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "image/webp", "image/webp", false},
      {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)", "image/svg+xml",
       "application/octet-stream", true},
      {"html", "<html><script>alert(1)</script></html>", "text/html", "application/octet-stream", true},
      {"bmp", "BM....", "image/bmp", "application/octet-stream", true},
  };
  for (const Case& c : cases) {
    testsupport::ResponseRecorder w;
    writeSocialPeerContent(w, cloudnode::SocialResponse{200, c.claimed, c.body});
    EXPECT_EQ(w.Code(), 200) << c.name;
    EXPECT_EQ(w.Headers().Get("Content-Type"), c.content_type) << c.name;
    EXPECT_EQ(w.Headers().Get("Content-Disposition"), c.attachment ? "attachment" : "") << c.name;
    // This header and the two below are expected for inline images as well as for attachments.
    EXPECT_EQ(w.Headers().Get("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_EQ(w.Headers().Get("Content-Security-Policy"), "sandbox; default-src 'none'") << c.name;
    EXPECT_EQ(w.Headers().Get("Cache-Control"), "no-store") << c.name;
    EXPECT_EQ(w.Body(), c.body) << c.name;
  }
}

}  // namespace
}  // namespace velmar::social
