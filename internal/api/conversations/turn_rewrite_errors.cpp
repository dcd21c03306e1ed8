/*
 * Answers a failed rewrite by searching a fixed table of known errors: the first match supplies
 * both text and kind, and an unmatched error gets one general internal failure.
 */
#include "internal/api/conversations/turn_rewrite_errors.h"

#include <string>
#include <string_view>

#include "internal/api/error_response.h"
#include "internal/gateway/errors.h"
#include "internal/store/errors.h"

namespace velmar::api::conversations {

namespace {

const base::Error kErrRewriteFailed =
    base::Error::Sentinel("修改消息失败，请稍后重试", base::ErrorKind::kInternal);

}  // namespace

// Each refusal answers the status of its own kind, in the text of its row.
void writeRewriteError(httpserver::ResponseWriter& w, const base::Error& err) {
  struct Row {
    const base::Error* error;
    std::string_view text;
  };
  // The rows point at the shared errors instead of copying them; the table is built once, on the
  // first call.
  static const Row kRows[] = {
      {&store::ErrNotFound, "未找到对应的会话或轮次"},
      {&store::ErrTurnNotCancelled, "仅能修改当前最新且已中断的用户消息"},
      {&store::ErrTurnNotHuman, "仅能修改当前最新且已中断的用户消息"},
      {&store::ErrTurnNotLatest, "仅能修改当前最新且已中断的用户消息"},
      {&gateway::ErrTurnHasActiveRun, "该消息对应的运行尚未结束，暂不能修改"},
  };
  for (const Row& row : kRows) {
    if (base::Is(err, *row.error)) {
      // Building a new error keeps the text and wrapping of err out of the response.
      return writeError(w, base::Error::New(std::string(row.text), row.error->Kind()));
    }
  }
  writeError(w, kErrRewriteFailed);
}

}  // namespace velmar::api::conversations
