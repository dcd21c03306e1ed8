/*
 * Compares the exact bytes that the JSON writers leave in a recorder: an error answer replaces a
 * Content-Type set earlier, and markup inside strings goes out as unicode escapes.
 */
#include "internal/api/json_response.h"

#include <gtest/gtest.h>

#include "internal/store/errors.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

TEST(JSONResponseTest, ErrorsAreOneKeyObjectsEndingInALineFeed) {
  testsupport::ResponseRecorder w;
  w.Headers().Set("Content-Type", "text/event-stream");
  writeError(w, 404, store::ErrNotFound);
  EXPECT_EQ(w.Code(), 404);
  EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "application/json");
  EXPECT_EQ(w.Body(), "{\"error\":\"not found\"}\n");
}

TEST(JSONResponseTest, MarkupIsEscapedInsideStrings) {
  testsupport::ResponseRecorder w;
  // The map sorts its keys, so "a" is written before "b" although it is listed second.
  writeJSON(w, 200, std::map<std::string, std::string>{{"b", "<b>&"}, {"a", "x"}});
  EXPECT_EQ(w.Body(), "{\"a\":\"x\",\"b\":\"\\u003cb\\u003e\\u0026\"}\n");
}

}  // namespace
}  // namespace velmar::api
