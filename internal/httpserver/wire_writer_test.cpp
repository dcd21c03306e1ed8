/*
 * Drives WireResponseWriter through an in-memory sink and compares the bytes it emits, so no
 * socket is needed. A typical test declares a Wire, gives its sink to a writer, makes the calls a
 * handler would, and then calls Finish, whose result says whether the connection could serve
 * another request. Since each sink call is recorded separately, the tests can check when bytes
 * left and what travelled together, not only the final text. Most comparisons go through HeadOf,
 * because the Date line follows the system clock unless a test supplies its own.
 */
#include "internal/httpserver/wire_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::httpserver {
namespace {

// Collects each send separately, so a test sees what went out together.
struct Wire {
  std::vector<std::string> sends;
  bool fail = false;
  // The returned sink points back at this Wire, so the Wire must stay where it is and outlive the
  // writer. Tests declare it before the writer, which makes it the later of the two to be
  // destroyed. Because `fail` is read on each send, a test can set it at any time.
  WireSink Sink() {
    return [this](std::string_view bytes) -> base::Status {
      if (fail) return base::Fail("write tcp 127.0.0.1:1: Broken pipe");
      sends.emplace_back(bytes);
      return base::Ok();
    };
  }
  std::string All() const {
    std::string out;
    for (const auto& s : sends) out += s;
    return out;
  }
};

// The header block of a wire text, with the Date line (which changes) removed.
std::string HeadOf(const std::string& wire) {
  // The + 4 keeps the blank line that ends the block, so expected texts end in "\r\n\r\n". The
  // input must contain a complete header block.
  std::string head = wire.substr(0, wire.find("\r\n\r\n") + 4);
  size_t date = head.find("Date: ");
  // Removes the whole line with its CRLF, so the neighbouring fields join up as if Date had never
  // been there.
  if (date != std::string::npos) head.erase(date, head.find("\r\n", date) + 2 - date);
  return head;
}

// Whatever follows the header, with the framing left in: for a chunked response this includes the
// size lines and the CRLFs around the data.
std::string BodyOf(const std::string& wire) { return wire.substr(wire.find("\r\n\r\n") + 4); }

TEST(WireResponseWriter, UnflushedResponseGoesOutWholeWithContentLength) {
  Wire wire;
  WireResponseWriter w({}, wire.Sink());
  w.Headers().Set("content-type", "application/json");
  w.WriteHeader(201);
  w.WriteHeader(500);  // the first status wins
  ASSERT_TRUE(w.Write("{\"a\":"));
  ASSERT_TRUE(w.Write("1}\n"));
  // Both writes are still held at this point. The length is only known at Finish, which counts 5 +
  // 3 = 8 bytes and sends header and body in a single call.
  EXPECT_TRUE(wire.sends.empty());
  EXPECT_TRUE(w.Finish());
  ASSERT_EQ(wire.sends.size(), 1u);
  EXPECT_EQ(HeadOf(wire.All()),
            "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n");
  EXPECT_EQ(BodyOf(wire.All()), "{\"a\":1}\n");
  EXPECT_NE(wire.All().find("\r\nDate: "), std::string::npos);
}

TEST(WireResponseWriter, DateFollowsTheClockToTheSecond) {
  base::ManualClock clock(base::Time::FromUnix(1'136'214'245, 0));  // Mon, 02 Jan 2006 15:04:05 GMT
  // Uses a new writer and Wire per call but the same clock, so a difference between two results
  // can only come from the clock or from state that outlives a writer.
  const auto date_of_one_response = [&] {
    Wire wire;
    WireResponseWriter w({.clock = &clock}, wire.Sink());
    EXPECT_TRUE(w.Finish());
    const std::string all = wire.All();
    // Skips the 8 characters of "\r\nDate: " to land on the value, which then runs to the next
    // CRLF.
    const size_t at = all.find("\r\nDate: ") + 8;
    return all.substr(at, all.find("\r\n", at) - at);
  };
  EXPECT_EQ(date_of_one_response(), "Mon, 02 Jan 2006 15:04:05 GMT");
  // 999 ms stays within second 05, so the text must not change; the 1 ms added next completes the
  // second and must show 06.
  clock.Advance(std::chrono::milliseconds(999));
  EXPECT_EQ(date_of_one_response(), "Mon, 02 Jan 2006 15:04:05 GMT");
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(date_of_one_response(), "Mon, 02 Jan 2006 15:04:06 GMT");
  // A date kept from an earlier call must also be replaced when the clock moves backwards, not
  // only when it advances.
  clock.Set(base::Time::FromUnix(951'782'400, 0));  // back, across a leap day
  EXPECT_EQ(date_of_one_response(), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(WireResponseWriter, EachFlushSendsOneChunk) {
  Wire wire;
  WireResponseWriter w({}, wire.Sink());
  w.Headers().Set("Content-Type", "text/event-stream");
  w.Flush();  // header alone: an empty flush must not send a (terminating) zero chunk
  ASSERT_EQ(wire.sends.size(), 1u);
  EXPECT_EQ(HeadOf(wire.sends[0]),
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(BodyOf(wire.sends[0]), "");
  ASSERT_TRUE(w.Write("event: a\n"));
  ASSERT_TRUE(w.Write("data: 1\n\n"));
  EXPECT_EQ(wire.sends.size(), 1u);  // held until the flush
  w.Flush();
  // A zero-length chunk ends a chunked body, so a flush with nothing pending has to stay silent or
  // the client would take the response as complete.
  w.Flush();  // nothing new: nothing sent
  ASSERT_TRUE(w.Write("x"));
  w.Flush();
  EXPECT_TRUE(w.Finish());
  ASSERT_EQ(wire.sends.size(), 4u);
  // Chunk sizes are hexadecimal: the two writes of 9 bytes each were joined into one chunk of 18,
  // written as 12.
  EXPECT_EQ(wire.sends[1], "12\r\nevent: a\ndata: 1\n\n\r\n");
  EXPECT_EQ(wire.sends[2], "1\r\nx\r\n");
  EXPECT_EQ(wire.sends[3], "0\r\n\r\n");
}

TEST(WireResponseWriter, FirstFlushCarriesWhatWasWritten) {
  Wire wire;
  WireResponseWriter w({}, wire.Sink());
  ASSERT_TRUE(w.Write("hello"));
  w.Flush();
  ASSERT_EQ(wire.sends.size(), 1u);
  EXPECT_EQ(BodyOf(wire.sends[0]), "5\r\nhello\r\n");
  ASSERT_TRUE(w.Write("tail"));
  EXPECT_TRUE(w.Finish());
  // Finish sends the held data and the terminating zero chunk in one call.
  EXPECT_EQ(wire.sends.back(), "4\r\ntail\r\n0\r\n\r\n");
}

TEST(WireResponseWriter, LargeUnflushedBodyTurnsIntoAStream) {
  Wire wire;
  WireOptions opts;
  // Limits small enough to cross by hand: 4 bytes may wait unflushed, and once streaming, 6
  // pending bytes make a chunk.
  opts.max_buffered = 4;
  opts.chunk_size = 6;
  WireResponseWriter w(opts, wire.Sink());
  ASSERT_TRUE(w.Write("1234"));
  EXPECT_TRUE(wire.sends.empty());
  // The fifth byte exceeds the limit of 4, while exactly 4 did not. The stream starts with
  // everything held so far, so the first chunk carries all 5 bytes along with the header.
  ASSERT_TRUE(w.Write("5"));
  ASSERT_EQ(wire.sends.size(), 1u);
  EXPECT_NE(wire.sends[0].find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_EQ(BodyOf(wire.sends[0]), "5\r\n12345\r\n");
  ASSERT_TRUE(w.Write("abcdef"));  // reaches chunk_size: sent without waiting for a flush
  EXPECT_EQ(wire.sends.size(), 2u);
  EXPECT_TRUE(w.Finish());
  EXPECT_EQ(wire.All().substr(wire.All().size() - 5), "0\r\n\r\n");
}

TEST(WireResponseWriter, HeadAndBodylessStatuses) {
  {
    Wire wire;
    WireOptions opts;
    opts.head = true;
    WireResponseWriter w(opts, wire.Sink());
    ASSERT_TRUE(w.Write("hello"));
    EXPECT_TRUE(w.Finish());
    EXPECT_EQ(HeadOf(wire.All()), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(BodyOf(wire.All()), "");
  }
  {
    Wire wire;
    WireOptions opts;
    opts.head = true;
    WireResponseWriter w(opts, wire.Sink());
    // With nothing written the length is unknown, so no Content-Length is sent; a 0 would claim an
    // empty body for the matching GET.
    EXPECT_TRUE(w.Finish());
    EXPECT_EQ(HeadOf(wire.All()), "HTTP/1.1 200 OK\r\n\r\n");
  }
  for (int status : {204, 304}) {
    Wire wire;
    WireResponseWriter w({}, wire.Sink());
    w.WriteHeader(status);
    // The write is refused with its own error, yet it does not count as a failed send: Finish
    // below still reports a reusable connection.
    auto st = w.Write("x");
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), kErrBodyNotAllowed));
    EXPECT_TRUE(w.Finish());
    EXPECT_EQ(wire.All().find("Content-Length"), std::string::npos) << status;
    EXPECT_EQ(BodyOf(wire.All()), "");
  }
}

TEST(WireResponseWriter, DeclaredContentLength) {
  {
    Wire wire;
    WireResponseWriter w({}, wire.Sink());
    w.Headers().Set("Content-Length", "3");
    // Four bytes against a declared 3 are refused as a whole. None of them count as written, which
    // is why the next write of exactly 3 still fits.
    EXPECT_FALSE(w.Write("abcd"));
    ASSERT_TRUE(w.Write("abc"));
    w.Flush();  // a declared length streams raw, not chunked
    EXPECT_TRUE(w.Finish());
    EXPECT_EQ(HeadOf(wire.All()), "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
    EXPECT_EQ(BodyOf(wire.All()), "abc");
  }
  {
    // Fewer bytes than declared: the client would wait for the rest, so the connection closes.
    Wire wire;
    WireResponseWriter w({}, wire.Sink());
    w.Headers().Set("Content-Length", "10");
    // Nothing has been flushed, so the header is still unsent when Finish finds 3 of 10 bytes and
    // can announce the close.
    ASSERT_TRUE(w.Write("abc"));
    EXPECT_FALSE(w.Finish());
    EXPECT_NE(wire.All().find("Connection: close\r\n"), std::string::npos);
  }
}

// Runs one short response per table row and checks both halves of the decision: what Finish
// returns and which Connection field the client sees. The two can differ: when the server decides
// to close after a stream has begun, the header is already out, so no field appears but Finish
// still returns false. An HTTP/1.0 stream has to close even if keep-alive was allowed, since
// closing is what marks the end of its body.
TEST(WireResponseWriter, ConnectionPersistence) {
  struct Case {
    const char* name;
    int version;
    bool request_keep_alive;
    const char* handler_connection;  // the Connection field the handler sets, or "" for none
    bool flush;
    bool server_closes_after;  // CloseAfterResponse once the handler returned
    bool want_keep;
    const char* want_field;  // expected Connection field, or "" for none
  };
  const Case cases[] = {
      {"1.1 default", 11, true, "", false, false, true, ""},
      {"1.1 client close", 11, false, "", false, false, false, "Connection: close"},
      {"1.1 handler close", 11, true, "close", false, false, false, "Connection: close"},
      {"1.1 stream", 11, true, "", true, false, true, ""},
      {"1.1 stream the handler keeps alive", 11, true, "keep-alive", true, false, true,
       "Connection: keep-alive"},
      {"1.1 keep-alive asked, client close", 11, false, "keep-alive", true, false, false,
       "Connection: close"},
      {"1.0 keep-alive", 10, true, "", false, false, true, "Connection: keep-alive"},
      {"1.0 stream cannot be chunked", 10, true, "", true, false, false, "Connection: close"},
      {"1.1 server closes", 11, true, "", false, true, false, "Connection: close"},
      {"1.1 server closes after a stream began", 11, true, "", true, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wire wire;
    WireOptions opts;
    opts.version = c.version;
    opts.keep_alive = c.request_keep_alive;
    WireResponseWriter w(opts, wire.Sink());
    if (*c.handler_connection) w.Headers().Set("Connection", c.handler_connection);
    ASSERT_TRUE(w.Write("body"));
    if (c.flush) w.Flush();
    if (c.server_closes_after) w.CloseAfterResponse();
    EXPECT_EQ(w.Finish(), c.want_keep);
    std::string head = HeadOf(wire.All());
    // Compares two booleans: the field is present exactly when the row expects one.
    EXPECT_EQ(head.find("Connection: ") != std::string::npos, *c.want_field != '\0') << head;
    if (*c.want_field) {
      EXPECT_NE(head.find(c.want_field), std::string::npos) << head;
      // The first and last occurrence coincide only if there is one, so a field set by the handler
      // must be replaced and not sent beside the writer's own.
      EXPECT_EQ(head.find("Connection: "), head.rfind("Connection: ")) << "one field only: " << head;
    }
    if (c.version == 10) {
      EXPECT_EQ(head.find("chunked"), std::string::npos);
    }
  }
}

TEST(WireResponseWriter, FieldValuesCannotForgeFields) {
  Wire wire;
  WireResponseWriter w({}, wire.Sink());
  // CR and LF each become a space, hence the two spaces in the expected line: the injected text
  // stays part of the X-Name value. A name containing a space is dropped with its value.
  w.Headers().Set("X-Name", "a\r\nSet-Cookie: evil=1");
  w.Headers().Set("Bad Name", "x");
  EXPECT_TRUE(w.Finish());
  std::string head = HeadOf(wire.All());
  EXPECT_NE(head.find("X-Name: a  Set-Cookie: evil=1\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Bad Name"), std::string::npos);
}

TEST(WireResponseWriter, SendFailureSticks) {
  Wire wire;
  wire.fail = true;
  WireResponseWriter w({}, wire.Sink());
  ASSERT_TRUE(w.Write("a"));  // only buffered so far
  // Flush returns nothing, so the failed send shows up through Failed and as the error of the next
  // Write.
  w.Flush();
  EXPECT_TRUE(w.Failed());
  auto st = w.Write("b");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "write tcp 127.0.0.1:1: Broken pipe");
  EXPECT_FALSE(w.Finish());
}

TEST(WireResponseWriter, ResetOnlyBeforeAnythingWasSent) {
  Wire wire;
  WireResponseWriter w({}, wire.Sink());
  w.Headers().Set("X-Partial", "1");
  w.WriteHeader(201);
  ASSERT_TRUE(w.Write("half"));
  // Succeeds because "half" was only buffered. Afterwards the status can be set again, X-Partial
  // is gone, and the length counts just the 3 bytes of "err".
  ASSERT_TRUE(w.Reset());
  w.WriteHeader(500);
  ASSERT_TRUE(w.Write("err"));
  EXPECT_TRUE(w.Finish());
  EXPECT_EQ(HeadOf(wire.All()), "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 3\r\n\r\n");

  Wire wire2;
  WireResponseWriter streamed({}, wire2.Sink());
  streamed.Flush();
  EXPECT_FALSE(streamed.Reset());
}

TEST(WireResponseWriter, Hijack) {
  Wire wire;
  WireResponseWriter plain({}, wire.Sink());
  auto none = plain.Hijack();
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), kErrHijackUnsupported));
  EXPECT_EQ(none.error().Text(), "response writer does not support hijacking");

  int calls = 0;
  auto hijacker = [&]() -> base::Result<Conn> {
    ++calls;
    return Conn();
  };
  WireResponseWriter started({}, wire.Sink(), hijacker);
  // A buffered byte is enough to rule out a takeover, even though nothing has been sent. The
  // hijacker must not run in that case, as the call count confirms.
  ASSERT_TRUE(started.Write("x"));
  EXPECT_FALSE(started.Hijack());
  EXPECT_EQ(calls, 0);

  WireResponseWriter w({}, wire.Sink(), hijacker);
  ASSERT_TRUE(w.Hijack());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(w.Hijacked());
  EXPECT_TRUE(base::Is(w.Write("x").error(), kErrHijacked));
  EXPECT_TRUE(base::Is(w.Hijack().error(), kErrHijacked));
  EXPECT_FALSE(w.Finish());
  // All three writers share this Wire, so it shows that neither the refused hijacks nor the
  // successful one sent anything.
  EXPECT_TRUE(wire.sends.empty());
}

// A connection hands each response's buffers to the next: whatever the first response left in
// them (fields, a held or streamed body, a header block, a body too large to keep), the second
// goes out exactly as from a writer of its own.
TEST(WireResponseWriter, BuffersHandedOnCarryNothingOver) {
  // Sends a fixed response from the given buffers and returns its text without the Date line, so
  // results from different moments can be compared.
  const auto second = [](WireBuffers buffers) {
    Wire wire;
    WireResponseWriter w({}, wire.Sink(), nullptr, std::move(buffers));
    w.Headers().Set("Content-Type", "text/plain");
    EXPECT_TRUE(w.Write("two"));
    EXPECT_TRUE(w.Finish());
    return HeadOf(wire.All()) + BodyOf(wire.All());
  };
  // The baseline comes from empty buffers; every case below must reproduce it exactly.
  const std::string alone = second({});
  ASSERT_EQ(alone, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\ntwo");
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing. They return void,
    // which ASSERT_TRUE requires of the function it is used in.
    void (*first)(WireResponseWriter&);
  };
  const Case cases[] = {
      {"whole answer",
       [](WireResponseWriter& w) {
         w.Headers().Set("X-First", "1");
         w.Headers().Set("Content-Type", "application/json");
         (void)w.Write("{\"first\":true}\n");
       }},
      {"streamed, data left after the last flush",
       [](WireResponseWriter& w) {
         w.Headers().Set("Cache-Control", "no-cache");
         (void)w.Write("a");
         w.Flush();
         (void)w.Write("left");
       }},
      {"body larger than what is kept",
       [](WireResponseWriter& w) {
         (void)w.Write(std::string(WireResponseWriter::kKeptBufferBytes + 1, 'x'));
       }},
      {"reset to an error", [](WireResponseWriter& w) {
         w.Headers().Set("X-Gone", "1");
         (void)w.Write("partial");
         ASSERT_TRUE(w.Reset());
         w.WriteHeader(500);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire wire;
    WireResponseWriter first({}, wire.Sink());
    c.first(first);
    // The first response is completed before its buffers are taken, so data left after the last
    // flush has been sent by then.
    ASSERT_TRUE(first.Finish());
    EXPECT_EQ(second(first.TakeBuffers()), alone);
  }
}

}  // namespace
}  // namespace velmar::httpserver
