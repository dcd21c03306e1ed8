/*
 * Feeds writeRewriteError bare, wrapped and unlisted errors and compares the recorded status and
 * the exact JSON body, final newline included.
 */
#include "internal/api/conversations/turn_rewrite_errors.h"

#include <gtest/gtest.h>

#include "internal/gateway/errors.h"
#include "internal/store/errors.h"
#include "tests/support/response_recorder.h"

namespace velmar::api::conversations {
namespace {

TEST(WriteRewriteErrorTest, EachRefusalGetsItsFixedAnswerAndNoOwnText) {
  // Three different errors share this body, so the user sees one answer for all of them.
  const std::string kNotLatest = "{\"error\":\"仅能修改当前最新且已中断的用户消息\"}\n";
  // The wrapped rows must match the cause beneath and leave the prefix out of the body.
  // ErrMissingAgentRuntime comes from the gateway but has no row in the table, so it falls through
  // to 500.
  const struct {
    base::Error err;
    int status;
    std::string body;
  } cases[] = {
      {store::ErrNotFound, 404, "{\"error\":\"未找到对应的会话或轮次\"}\n"},
      {base::Error::Wrap("读取轮次 turn-1", store::ErrNotFound), 404, "{\"error\":\"未找到对应的会话或轮次\"}\n"},
      {store::ErrTurnNotCancelled, 409, kNotLatest},
      {store::ErrTurnNotHuman, 409, kNotLatest},
      {base::Error::Wrap("rewrite", store::ErrTurnNotLatest), 409, kNotLatest},
      {gateway::ErrTurnHasActiveRun, 409, "{\"error\":\"该消息对应的运行尚未结束，暂不能修改\"}\n"},
      {gateway::ErrMissingAgentRuntime, 500, "{\"error\":\"修改消息失败，请稍后重试\"}\n"},
      {base::Error::New("database is locked"), 500, "{\"error\":\"修改消息失败，请稍后重试\"}\n"},
      // A text that merely reads like a refusal is not one.
      {base::Error::New("not found"), 500, "{\"error\":\"修改消息失败，请稍后重试\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err.Text());
    // A fresh recorder per case keeps one answer from adding to the next.
    testsupport::ResponseRecorder w;
    writeRewriteError(w, c.err);
    EXPECT_EQ(w.Code(), c.status);
    EXPECT_EQ(w.Body(), c.body);
  }
}

}  // namespace
}  // namespace velmar::api::conversations
