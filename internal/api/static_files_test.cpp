// The embedded web UI as the API's routes serve it: fallbacks, misses, redirects, types, ranges,
// compressed copies and what lets a browser keep them.
#include "internal/api/static_files.h"

#include <gtest/gtest.h>

#include <sstream>

#include "internal/api/content_type.h"
#include "internal/api/entity_tags.h"
#include "internal/api/serve_content.h"
#include "internal/assembly/local_api.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

constexpr std::string_view kIndexHTML = "<!doctype html><title>Velmar</title>";
constexpr std::string_view kAppJS = "console.log('velmar');";

// Gives each test a small in-memory tree and sends requests through the API's route table, so that
// routing, StaticSite and serveContent are checked together. Tests that need another tree or
// compressed copies change files_ or encodings_ before calling Get.
class StaticFilesTest : public ::testing::Test {
 protected:
  StaticFilesTest()
      : files_(resources::EmbeddedFS::FromFiles({{"index.html", std::string(kIndexHTML)},
                                                 {"assets/app.js", std::string(kAppJS)},
                                                 {"character-bases/secretary.png", "\x89PNG\r\n\x1A\nrest"},
                                                 {"notes", "plain words"}})) {}

  struct Answer {
    int status;
    std::string body;
    httpserver::Header headers;
  };

  // A new server is built on each call, from the current files_ and encodings_, so a test may swap
  // either between calls and no entity tag of an earlier tree survives. With with_files false the
  // API gets no tree at all.
  Answer Get(std::string target, std::vector<std::pair<std::string, std::string>> headers = {},
             std::string method = "GET", bool with_files = true) {
    auto server = assembly::LocalAPI::New({})->Server(
        {.Logger = quiet_, .StaticFiles = with_files ? &files_ : nullptr, .StaticFileEncodings = encodings_});
    auto handler = server->Routes();
    EXPECT_TRUE(handler.has_value());
    auto r = httpserver::Request::New(std::move(method), std::move(target));
    EXPECT_TRUE(r.has_value());
    r->Headers().Set("Host", "127.0.0.1:8765");
    for (auto& [k, v] : headers) r->Headers().Set(k, v);
    testsupport::ResponseRecorder w;
    (*handler)(*r, w);
    return {w.Code(), w.Body(), w.SentHeaders()};
  }

  // Declared before quiet_, which writes into it: members are built in this order and destroyed in
  // reverse.
  std::ostringstream discarded_;
  logging::Logger quiet_ = logging::NewLogger("error", "text", &discarded_);
  resources::EmbeddedFS files_;
  // Null means no compressed copies. A test that points it at a local tree must keep that tree
  // alive during its Get calls.
  const resources::EmbeddedFS* encodings_ = nullptr;
};

// The rows cover the branches of Serve. "/assets" is a valid name but a folder, so reading it
// fails and the index is sent; "/assets/" fails validTreePath because of its last, empty element;
// "/apis/x" is caught by the "/api" prefix.
TEST_F(StaticFilesTest, UIRoutesFallBackToTheIndexAndAPIPathsNever) {
  struct Case {
    std::string target;
    int status;
    std::string body;
    std::string type;
  };
  const std::string not_found = "404 page not found\n";
  const std::string plain = "text/plain; charset=utf-8";
  const std::string html = "text/html; charset=utf-8";
  const Case cases[] = {
      {"/", 200, std::string(kIndexHTML), html},
      {"/team/123", 200, std::string(kIndexHTML), html},
      {"/assets", 200, std::string(kIndexHTML), html},
      {"/assets/app.js", 200, std::string(kAppJS), "text/javascript; charset=utf-8"},
      {"/assets/", 404, not_found, plain},
      {"/api/unknown", 404, not_found, plain},
      {"/apis/x", 404, not_found, plain},
      {"/v1/unknown", 404, not_found, plain},
      {"/notes", 200, "plain words", plain},
      {"/character-bases/secretary.png", 200, "\x89PNG\r\n\x1A\nrest", "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Answer a = Get(c.target);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    EXPECT_EQ(a.headers.Get("Content-Type"), c.type);
  }
}

// No file "team/index.html" exists: the request falls back to the index, and serveFile redirects
// by the request path. The query has to survive the redirect, so "?tab=2" is expected after "./".
TEST_F(StaticFilesTest, TheIndexByNameRedirectsToItsFolder) {
  for (const auto& [target, location] : std::vector<std::pair<std::string, std::string>>{
           {"/index.html", "./"}, {"/index.html?tab=2", "./?tab=2"}, {"/team/index.html", "./"}}) {
    Answer a = Get(target);
    EXPECT_EQ(a.status, 301) << target;
    EXPECT_EQ(a.headers.Get("Location"), location) << target;
  }
}

TEST_F(StaticFilesTest, WithoutStaticFilesOrAnIndex) {
  EXPECT_EQ(Get("/", {}, "GET", false).status, 404);
  EXPECT_EQ(Get("/team/1", {}, "GET", false).status, 404);
  // With a tree but no index, both reads in Serve fail, which leads to its last branch.
  files_ = resources::EmbeddedFS::FromFiles({{"assets/app.js", std::string(kAppJS)}});
  Answer a = Get("/team/1");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, "404 page not found\n");
}

TEST_F(StaticFilesTest, RangesAndConditions) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string content_range;
  };
  // kAppJS is "console.log('velmar');", 22 bytes.
  const Case cases[] = {
      {{{"Range", "bytes=0-6"}}, 206, "console", "bytes 0-6/22"},
      {{{"Range", "bytes=-3"}}, 206, "');", "bytes 19-21/22"},
      {{{"Range", "bytes=8-"}}, 206, "log('velmar');", "bytes 8-21/22"},
      {{{"Range", "bytes=8-500"}}, 206, "log('velmar');", "bytes 8-21/22"},
      {{{"Range", "bytes=22-"}}, 416, "invalid range: failed to overlap\n", "bytes */22"},
      {{{"Range", "bytes=-0"}}, 416, "invalid range: failed to overlap\n", "bytes */22"},
      {{{"Range", "bytes=5-2"}}, 416, "invalid range\n", ""},
      {{{"Range", "lines=1-2"}}, 416, "invalid range\n", ""},
      {{{"Range", "bytes=0-6"}, {"If-Range", "\"v1\""}}, 200, std::string(kAppJS), ""},
      {{{"Range", "bytes=0-,0-,0-"}}, 200, std::string(kAppJS), ""},
      {{{"If-None-Match", "*"}}, 304, "", ""},
      {{{"If-None-Match", "\"v1\""}}, 200, std::string(kAppJS), ""},
      {{{"If-Match", "\"v1\""}}, 412, "", ""},
      {{{"If-Match", "\"v1\", *"}}, 200, std::string(kAppJS), ""},
  };
  // The three "0-" ranges would add up to 66 bytes for a file of 22, and the whole file is
  // expected instead. An If-Range tag that does not match also drops the range, giving 200.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers[0].first + ": " + c.headers[0].second);
    Answer a = Get("/assets/app.js", c.headers);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    EXPECT_EQ(a.headers.Get("Content-Range"), c.content_range);
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(a.headers.Get("Accept-Ranges"), "bytes");
      EXPECT_EQ(a.headers.Get("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

// The space after the comma must be accepted. Each part states its own range and the file's type,
// because the answer's own Content-Type is taken up by the multipart type.
TEST_F(StaticFilesTest, SeveralRangesMakeAMultipartBody) {
  Answer a = Get("/assets/app.js", {{"Range", "bytes=0-6, 8-10"}});
  ASSERT_EQ(a.status, 206);
  const std::string type = a.headers.Get("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary=")) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(a.body, "--" + boundary +
                        "\r\nContent-Range: bytes 0-6/22\r\nContent-Type: text/javascript; charset=utf-8\r\n\r\nconsole"
                        "\r\n--" + boundary +
                        "\r\nContent-Range: bytes 8-10/22\r\nContent-Type: text/javascript; charset=utf-8\r\n\r\nlog"
                        "\r\n--" + boundary + "--\r\n");
}

// The length is that of the body a GET would send, here 36 bytes, though none follow.
TEST_F(StaticFilesTest, HeadSendsTheHeaderOnly) {
  Answer a = Get("/", {}, "HEAD");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(a.headers.Get("Content-Length"), std::to_string(kIndexHTML.size()));
}

// Brotli wins when both are accepted, even if gzip is listed first; "q=0" refuses an encoding and
// names match in any case, so "br;q=0, GZIP;q=0.5" gets the gzip copy. Vary is expected on the
// uncompressed answers too, as long as the file has some copy.
TEST_F(StaticFilesTest, CompressedCopiesGoToRequestsThatAcceptThem) {
  // The copies' bytes stand for compressed ones: the server sends them as they are.
  const resources::EmbeddedFS encodings = resources::EmbeddedFS::FromFiles(
      {{"assets/app.js.br", "BR-BYTES"}, {"assets/app.js.gz", "GZ-BYTES"}, {"index.html.gz", "INDEX-GZ"}});
  encodings_ = &encodings;
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string encoding;
    std::string vary;
  };
  const std::string js(kAppJS), html(kIndexHTML);
  // "/assets/app.js.br" is no file of files_, so it falls back to the index, whose gzip copy
  // explains the Vary on an answer sent uncompressed.
  const Case cases[] = {
      {"/assets/app.js", {{"Accept-Encoding", "gzip, deflate, br, zstd"}}, 200, "BR-BYTES", "br", "Accept-Encoding"},
      {"/assets/app.js", {{"Accept-Encoding", "gzip"}}, 200, "GZ-BYTES", "gzip", "Accept-Encoding"},
      {"/assets/app.js", {{"Accept-Encoding", "br;q=0, GZIP;q=0.5"}}, 200, "GZ-BYTES", "gzip", "Accept-Encoding"},
      {"/assets/app.js", {{"Accept-Encoding", "*"}}, 200, "BR-BYTES", "br", "Accept-Encoding"},
      {"/assets/app.js", {{"Accept-Encoding", "identity"}}, 200, js, "", "Accept-Encoding"},
      {"/assets/app.js", {}, 200, js, "", "Accept-Encoding"},
      {"/assets/app.js", {{"Accept-Encoding", "gzip, br"}, {"Range", "bytes=0-6"}}, 206, "console", "", "Accept-Encoding"},
      // The index, for itself and for a UI route, has a gzip copy only.
      {"/", {{"Accept-Encoding", "gzip, br"}}, 200, "INDEX-GZ", "gzip", "Accept-Encoding"},
      {"/team/1", {{"Accept-Encoding", "gzip, br"}}, 200, "INDEX-GZ", "gzip", "Accept-Encoding"},
      {"/team/1", {{"Accept-Encoding", "br"}}, 200, html, "", "Accept-Encoding"},
      // A file without copies, and a copy's own path, which is a UI route like any other name.
      {"/notes", {{"Accept-Encoding", "gzip, br"}}, 200, "plain words", "", ""},
      {"/assets/app.js.br", {}, 200, html, "", "Accept-Encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + (c.headers.empty() ? "" : " " + c.headers[0].second));
    Answer a = Get(c.target, c.headers);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    EXPECT_EQ(a.headers.Get("Content-Encoding"), c.encoding);
    EXPECT_EQ(a.headers.Get("Vary"), c.vary);
    EXPECT_EQ(a.headers.Get("Content-Length"), std::to_string(c.body.size()));
  }
  Answer js_type = Get("/assets/app.js", {{"Accept-Encoding", "br"}});
  EXPECT_EQ(js_type.headers.Get("Content-Type"), "text/javascript; charset=utf-8") << "the file's type, not the copy's";
  Answer head = Get("/assets/app.js", {{"Accept-Encoding", "br"}}, "HEAD");
  EXPECT_EQ(head.body, "");
  // "BR-BYTES" has 8 bytes: the length of the copy, not the 22 of the script.
  EXPECT_EQ(head.headers.Get("Content-Length"), "8");
  EXPECT_EQ(head.headers.Get("Content-Encoding"), "br");
}

// Caching follows the file served and not the encoding: the bundle stays immutable as its brotli
// copy. "base-standing.png" has a dash and 8 letters before its dot, yet its subfolder keeps it
// from counting as a hashed bundle.
TEST_F(StaticFilesTest, HashedBundlesAreImmutableAndOtherFilesRevalidate) {
  const std::string bundle = "console.log(1);";
  // The hash "bRIPM-_T" holds a dash and an underscore, so finding its start by the last dash
  // would fail.
  files_ = resources::EmbeddedFS::FromFiles(
      {{"index.html", std::string(kIndexHTML)},
       {"assets/index-bRIPM-_T.js", bundle},
       {"assets/office-sprites/base-standing.png", "\x89PNG\r\n\x1A\nrest"}});
  const resources::EmbeddedFS encodings = resources::EmbeddedFS::FromFiles(
      {{"assets/index-bRIPM-_T.js.br", "BR-BYTES"}, {"index.html.gz", "INDEX-GZ"}});
  encodings_ = &encodings;
  const std::string immutable = "public, max-age=31536000, immutable";
  struct Case {
    std::string target;
    std::string accept_encoding;
    std::string cache_control;
    std::string served;  // the bytes whose tag the answer carries
  };
  const Case cases[] = {
      {"/assets/index-bRIPM-_T.js", "", immutable, bundle},
      {"/assets/index-bRIPM-_T.js", "br", immutable, "BR-BYTES"},
      {"/", "gzip", "no-cache", "INDEX-GZ"},
      {"/", "", "no-cache", std::string(kIndexHTML)},
      {"/team/1", "", "no-cache", std::string(kIndexHTML)},
      {"/assets/office-sprites/base-standing.png", "gzip", "no-cache", "\x89PNG\r\n\x1A\nrest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.accept_encoding);
    std::vector<std::pair<std::string, std::string>> headers;
    if (!c.accept_encoding.empty()) headers.emplace_back("Accept-Encoding", c.accept_encoding);
    Answer first = Get(c.target, headers);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, c.served);
    EXPECT_EQ(first.headers.Get("Cache-Control"), c.cache_control);
    const std::string tag = first.headers.Get("ETag");
    // The expected tag is computed from the bytes served, so a compressed copy must carry a tag of
    // its own.
    EXPECT_EQ(tag, EntityTagOf(c.served));

    // The browser asks again with the tag it holds, weak or strong, alone or in a list.
    for (const std::string& held : {tag, "W/" + tag, "\"other\", " + tag}) {
      headers.emplace_back("If-None-Match", held);
      Answer again = Get(c.target, headers);
      // Removed again so that each request carries just one If-None-Match; Accept-Encoding stays,
      // since it selects the bytes whose tag is compared.
      headers.pop_back();
      EXPECT_EQ(again.status, 304) << held;
      EXPECT_EQ(again.body, "");
      EXPECT_EQ(again.headers.Get("ETag"), tag);
      EXPECT_EQ(again.headers.Get("Cache-Control"), c.cache_control);
      EXPECT_EQ(again.headers.Get("Content-Length"), "");
    }
    headers.emplace_back("If-None-Match", "\"other\"");
    EXPECT_EQ(Get(c.target, headers).status, 200) << "another tag is another content";
  }
  // A copy's tag does not validate the file as it is, nor the reverse.
  Answer plain = Get("/", {{"If-None-Match", EntityTagOf("INDEX-GZ")}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, kIndexHTML);
}

// Both headers need a strong match, so the "W/" form fails: If-Match then answers 412, while
// If-Range only drops the range and sends the whole file with 200. A date in If-Range counts as no
// match here.
TEST_F(StaticFilesTest, TheEntityTagDecidesIfMatchAndIfRange) {
  const std::string tag = EntityTagOf(kAppJS);
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {{{"If-Match", tag}}, 200, std::string(kAppJS)},
      {{{"If-Match", "\"v1\", " + tag}}, 200, std::string(kAppJS)},
      {{{"If-Match", "W/" + tag}}, 412, ""},  // If-Match compares strongly
      {{{"Range", "bytes=0-6"}, {"If-Range", tag}}, 206, "console"},
      {{{"Range", "bytes=0-6"}, {"If-Range", "W/" + tag}}, 200, std::string(kAppJS)},
      {{{"Range", "bytes=0-6"}, {"If-Range", "Tue, 29 Dec 2026 00:00:00 GMT"}}, 200, std::string(kAppJS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.back().first + ": " + c.headers.back().second);
    Answer a = Get("/assets/app.js", c.headers);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
  }
}

TEST(HashedAssetNameTest, OnlyTheBuildsHashedBundles) {
  // In "Diagnostics-a-b_c-de" the stem has 20 characters, so the dash is looked for at index 11,
  // before the hash "a-b_c-de" and not inside it.
  for (std::string_view hashed :
       {"assets/index-bRIPMT_T.js", "assets/index-CUU7ccbZ.css", "assets/Diagnostics-a-b_c-de.js"}) {
    EXPECT_TRUE(hashedAssetName(hashed)) << hashed;
  }
  // "bRIPMT_" is one character short, so index 4 holds "x" and not a dash; "-bRIPMT_T" has a stem
  // of 9, under the least 10, as no name precedes its dash; in "index-bRIPMT.T.js" only the last
  // dot ends the stem, which leaves a dot in the hash.
  for (std::string_view other :
       {"index.html", "assets/app.js", "assets/index-bRIPMT_.js", "assets/index-bRIPMT_T",
        "assets/-bRIPMT_T.js", "assets/office-sprites/character-standing.png", "orlavanta/index-bRIPMT_T.js",
        "assets/index-bRIPMT.T.js"}) {
    EXPECT_FALSE(hashedAssetName(other)) << other;
  }
}

// Calls serveStaticFile directly, without a server. There is no fallback: a folder cannot be read
// as a file and "/" gives an empty name, so both are misses.
TEST_F(StaticFilesTest, PortraitsServeOneFileWithoutFallback) {
  auto serve = [&](std::string target) {
    auto r = httpserver::Request::New("GET", std::move(target));
    EXPECT_TRUE(r.has_value());
    testsupport::ResponseRecorder w;
    serveStaticFile(files_, *r, w);
    return std::pair<int, std::string>(w.Code(), w.Body());
  };
  EXPECT_EQ(serve("/character-bases/secretary.png"), (std::pair<int, std::string>(200, "\x89PNG\r\n\x1A\nrest")));
  EXPECT_EQ(serve("/character-bases/missing.png").first, 404);
  EXPECT_EQ(serve("/character-bases/missing.png").second, "404 page not found\n") << "never the UI page";
  EXPECT_EQ(serve("/character-bases").first, 404);
  EXPECT_EQ(serve("/").first, 404);
}

// An empty element is what a leading, doubled or trailing slash leaves behind; "." is accepted
// only as the whole name.
TEST(ValidTreePathTest, Names) {
  for (std::string_view ok : {".", "index.html", "assets/app.js", "a/b/c"}) EXPECT_TRUE(validTreePath(ok)) << ok;
  for (std::string_view bad : {"", "/a", "a/", "a//b", "./a", "a/./b", "a/..", "..", "assets/"}) {
    EXPECT_FALSE(validTreePath(bad)) << bad;
  }
}

// The extension matches in any case, and the dot in "dir.v2" belongs to the folder, so "noext" is
// judged by its content, where spaces before the markup are skipped. Empty content counts as text.
TEST(ContentTypeTest, ExtensionFirstThenSniffed) {
  // Each row is name, content, expected type. The RIFF row uses no zero byte, because a
  // string_view made from a literal ends at the first one; the binary row gives its length
  // explicitly.
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"a/app.JS", "", "text/javascript; charset=utf-8"},
      {"style.css", "", "text/css; charset=utf-8"},
      {"logo.svg", "", "image/svg+xml"},
      {"pic.webp", "", "image/webp"},
      {"data.json", "", "application/json"},
      {"dir.v2/noext", "  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
      {"noext", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"noext", "GIF89a....", "image/gif"},
      {"noext", "RIFF\x10\x01\x01\x01WEBPVP8 ", "image/webp"},
      {"noext", "just text\n", "text/plain; charset=utf-8"},
      {"noext", std::string_view("\x01\x02\x03", 3), "application/octet-stream"},
      {"noext", "", "text/plain; charset=utf-8"},
  };
  for (const auto& [name, content, type] : cases) EXPECT_EQ(contentTypeFor(name, content), type) << name;
}

}  // namespace
}  // namespace velmar::api
