// The capped writer a relayed handler writes into.
#include "internal/api/cloudrelay/relay_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmar::api::cloudrelay {
namespace {

constexpr size_t kMiB = 1024 * 1024;

TEST(CloudNodeRelayWriter, CollectsWhatTheHandlerWrote) {
  struct Case {
    std::string name;
    std::function<void(cloudNodeRelayWriter&)> handler;
    int status;
    std::string content_type;
    std::string body;
  };
  // The whole JSON body of the 413 answer, which the two oversized cases below must match byte for
  // byte.
  const std::string too_large = R"({"error":"本地节点响应内容过大"})";
  const Case cases[] = {
      {"nothing written", [](cloudNodeRelayWriter&) {}, 200, "application/octet-stream", ""},
      {"the first status counts",
       [](cloudNodeRelayWriter& w) {
         w.WriteHeader(201);
         // status_ is already 201 here, so this second status is dropped.
         w.WriteHeader(500);
         (void)w.Write("made");
       },
       201, "application/octet-stream", "made"},
      {"a write means 200",
       [](cloudNodeRelayWriter& w) {
         (void)w.Write("a");
         // The write above has already fixed the status at 200, so 404 comes too late.
         w.WriteHeader(404);
         (void)w.Write("b");
       },
       200, "application/octet-stream", "ab"},
      {"only the trimmed content type travels",
       [](cloudNodeRelayWriter& w) {
         w.Headers().Set("Content-Type", "  image/png ");
         w.Headers().Set("Cache-Control", "no-store");
         // response() reads Content-Type alone, so neither this length nor Cache-Control reaches
         // the answer.
         w.Headers().Set("Content-Length", "3");
         (void)w.Write("png");
       },
       200, "image/png", "png"},
      {"exactly 6 MiB",
       [](cloudNodeRelayWriter& w) {
         w.Headers().Set("Content-Type", "text/plain");
         (void)w.Write(std::string(4 * kMiB, 'a'));
         (void)w.Write(std::string(2 * kMiB, 'b'));
       },
       200, "text/plain", std::string(4 * kMiB, 'a') + std::string(2 * kMiB, 'b')},
      {"4 MiB then 3 MiB",
       [](cloudNodeRelayWriter& w) {
         w.WriteHeader(200);
         w.Headers().Set("Content-Type", "text/plain");
         EXPECT_TRUE(w.Write(std::string(4 * kMiB, 'a')));
         // 4 MiB + 3 MiB is 7,340,032 bytes, over the limit of 6,291,456, so body_ stays at 4 MiB.
         auto second = w.Write(std::string(3 * kMiB, 'b'));
         // Guards the second.error() calls below. A failure leaves just this lambda, so the checks
         // in the loop still run.
         ASSERT_FALSE(second);
         EXPECT_TRUE(second.error().Is(ErrRelayResponseTooLarge));
         EXPECT_EQ(second.error().Text(), "云端中继响应内容过大");
         // 4 MiB + 5 bytes fits and the write succeeds, yet the answer remains 413.
         EXPECT_TRUE(w.Write("small"));
       },
       413, "application/json", too_large},
      {"one byte past", [](cloudNodeRelayWriter& w) { (void)w.Write(std::string(6 * kMiB + 1, 'a')); }, 413,
       "application/json", too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloudNodeRelayWriter w;
    c.handler(w);
    cloudnode::RelayResponse response = w.response("id-1");
    EXPECT_EQ(response.RequestID, "id-1");
    EXPECT_EQ(response.Status, c.status);
    EXPECT_EQ(response.ContentType, c.content_type);
    EXPECT_EQ(response.Body.size(), c.body.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print bodies of several MiB; the
    // size check above gives the useful numbers.
    EXPECT_TRUE(response.Body == c.body);
  }
  // 10 bytes of opening JSON, ten characters of 3 bytes each in UTF-8, and 2 closing bytes make
  // 42, which shows the literal is read as UTF-8.
  EXPECT_EQ(too_large.size(), 42u);
}

}  // namespace
}  // namespace velmar::api::cloudrelay
