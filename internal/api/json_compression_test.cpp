// JSON compression: which answers go out gzip-compressed, that they decode to what the handler
// wrote, and that everything else (small, not JSON, sized, flushed) passes unchanged.
#include "internal/api/json_compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "internal/api/json_response.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

// A JSON text of about size bytes, the way list answers repeat their records.
std::string JSONOfSize(size_t size) {
  std::string text = "[";
  // A record takes 31 bytes plus the digits of i, so with numbers of up to three digits the text
  // ends 7 to 40 bytes short of size: 12288 gives 12248 to 12281 bytes.
  for (int i = 0; text.size() + 40 < size; ++i)
    text += "{\"id\":\"conv-" + std::to_string(i) + "\",\"status\":\"idle\"},";
  // The closing bracket takes the place of the last record's comma, which keeps the text valid
  // JSON. This needs a size above 41, so that at least one record was added.
  text.back() = ']';
  return text;
}

std::string Gunzip(const std::string& packed) {
  z_stream z{};
  // 15 + 16 makes zlib accept a gzip wrapper only, so plain text or a bare zlib stream fails here
  // instead of decoding.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char chunk[16384];
  int rc = Z_OK;
  // Z_OK means there is more to decode. The end of the stream, an error or input that stops short
  // gives another code and ends the loop; the check after it accepts only the first of these.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is what inflate left unused in the chunk, so only the bytes of this round are
    // added.
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

testsupport::ResponseRecorder Serve(const httpserver::Handler& handler, std::string_view accept_encoding,
                                    std::string method = "GET") {
  httpserver::Handler layer = withCompressedJSON(handler);
  auto r = httpserver::Request::New(std::move(method), "/api/conversations");
  EXPECT_TRUE(r.has_value());
  // An empty accept_encoding leaves the header out altogether, which is how a case asks for a
  // request without one.
  if (!accept_encoding.empty()) r->Headers().Set("Accept-Encoding", std::string(accept_encoding));
  testsupport::ResponseRecorder w;
  layer(*r, w);
  return w;
}

TEST(JSONCompressionTest, LargeJSONAnswersAreCompressedForClientsThatAcceptGzip) {
  // About 12 KB, three times the minimum, so size is never the reason for an answer to stay
  // uncompressed.
  const std::string large = JSONOfSize(3 * kCompressedJSONMinBytes);
  for (int status : {200, 201, 404}) {
    SCOPED_TRACE(status);
    testsupport::ResponseRecorder w =
        Serve([&](auto&, auto& w) { writeJSONText(w, status, large); }, "gzip, deflate, br, zstd");
    EXPECT_EQ(w.Code(), status);
    EXPECT_EQ(w.SentHeaders().Get("Content-Encoding"), "gzip");
    EXPECT_EQ(w.SentHeaders().Get("Vary"), "Accept-Encoding");
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "application/json");
    EXPECT_LT(w.Body().size(), large.size() / 4);
    // writeJSONText sends the text and its line feed as two writes; both are held and end up in
    // one gzip stream.
    EXPECT_EQ(Gunzip(w.Body()), large + "\n");
  }
  // Written in pieces, without a status of its own.
  testsupport::ResponseRecorder pieces = Serve(
      [&](auto&, auto& w) {
        // The type is matched by its beginning, so the charset parameter does not matter. The
        // first piece of 100 bytes is below the minimum, but the size is judged on the whole
        // answer once the handler has returned.
        w.Headers().Set("Content-Type", "application/json; charset=utf-8");
        (void)w.Write(large.substr(0, 100));
        (void)w.Write(large.substr(100));
      },
      "gzip");
  // The handler never calls WriteHeader, so no status is passed on and the recorder reports its
  // default.
  EXPECT_EQ(pieces.Code(), 200);
  EXPECT_EQ(pieces.SentHeaders().Get("Content-Encoding"), "gzip");
  EXPECT_EQ(Gunzip(pieces.Body()), large);
}

TEST(JSONCompressionTest, OtherAnswersPassUnchanged) {
  const std::string large = JSONOfSize(3 * kCompressedJSONMinBytes);
  // 3896 is asked for, so the text stays below 4096 even with the line feed that writeJSONText
  // adds.
  const std::string small = JSONOfSize(kCompressedJSONMinBytes - 200);
  const auto json = [](const std::string& text) {
    return [text](httpserver::Request&, httpserver::ResponseWriter& w) { writeJSONText(w, 200, text); };
  };
  struct Case {
    std::string name;
    httpserver::Handler handler;
    std::string accept_encoding;
    std::string method = "GET";
  };
  // The first three cases and HEAD are turned away by the request alone, before a holding writer
  // exists; the others get one and differ in size or in the headers set before the first write.
  const Case cases[] = {
      {"no Accept-Encoding", json(large), ""},
      {"gzip refused", json(large), "gzip;q=0, br"},
      {"brotli only", json(large), "br"},
      {"small", json(small), "gzip"},
      {"HEAD", json(large), "gzip", "HEAD"},
      {"not JSON",
       [&](auto&, auto& w) {
         w.Headers().Set("Content-Type", "text/plain; charset=utf-8");
         (void)w.Write(large);
       },
       "gzip"},
      // A static JSON file declares its length; its compressed copy also its encoding.
      {"sized",
       [&](auto&, auto& w) {
         w.Headers().Set("Content-Type", "application/json");
         // This is the length of the uncompressed text, which would be wrong for a compressed
         // body.
         w.Headers().Set("Content-Length", std::to_string(large.size()));
         (void)w.Write(large);
       },
       "gzip"},
      {"encoded already",
       [&](auto&, auto& w) {
         w.Headers().Set("Content-Type", "application/json");
         w.Headers().Set("Content-Encoding", "br");
         (void)w.Write(large);
       },
       "gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResponseRecorder w = Serve(c.handler, c.accept_encoding, c.method);
    EXPECT_EQ(w.Code(), 200);
    EXPECT_EQ(w.SentHeaders().Get("Content-Encoding"), c.name == "encoded already" ? "br" : "");
    EXPECT_EQ(w.SentHeaders().Get("Vary"), "");
    // Both texts begin with the same 20 bytes, up to the first record's "sta, so this shows that
    // the body starts as plain JSON and not as gzip; it does not compare the rest.
    EXPECT_TRUE(w.Body().starts_with(large.substr(0, 20)) || w.Body().starts_with(small.substr(0, 20)))
        << w.Body();
  }
}

TEST(JSONCompressionTest, StreamsAndBodilessAnswersAreNotHeldBack) {
  // An event stream: each flush reaches the client as it happens.
  int flushes_seen_by_handler = 0;
  testsupport::ResponseRecorder stream = Serve(
      [&](auto&, auto& w) {
        w.Headers().Set("Content-Type", "text/event-stream");
        // The content type is already set, so this call settles that the answer passes through,
        // and the flush after it finds nothing held.
        w.WriteHeader(200);
        w.Flush();
        (void)w.Write("event: run.started\ndata: {}\n\n");
        w.Flush();
        ++flushes_seen_by_handler;
      },
      "gzip");
  EXPECT_EQ(flushes_seen_by_handler, 1);
  EXPECT_EQ(stream.Flushes(), 2);
  EXPECT_EQ(stream.Body(), "event: run.started\ndata: {}\n\n");
  EXPECT_EQ(stream.SentHeaders().Get("Content-Encoding"), "");

  // JSON that the handler flushes goes out as it is, what was held first.
  const std::string large = JSONOfSize(3 * kCompressedJSONMinBytes);
  testsupport::ResponseRecorder flushed = Serve(
      [&](auto&, auto& w) {
        w.Headers().Set("Content-Type", "application/json");
        w.WriteHeader(202);
        (void)w.Write(large);
        // Releases the held 202 and text in that order, then flushes. The line feed after it goes
        // straight through, and the end of the handler finds nothing left to compress.
        w.Flush();
        (void)w.Write("\n");
      },
      "gzip");
  EXPECT_EQ(flushed.Code(), 202);
  EXPECT_EQ(flushed.Body(), large + "\n");
  EXPECT_EQ(flushed.Flushes(), 1);
  EXPECT_EQ(flushed.SentHeaders().Get("Content-Encoding"), "");

  testsupport::ResponseRecorder empty = Serve(
      [](auto&, auto& w) {
        w.Headers().Set("Content-Type", "application/json");
        // The status is held although no body follows. It is sent when the handler returns,
        // without any write; otherwise the 204 would be lost.
        w.WriteHeader(204);
      },
      "gzip");
  EXPECT_EQ(empty.Code(), 204);
  EXPECT_EQ(empty.Body(), "");
}

}  // namespace
}  // namespace velmar::api
