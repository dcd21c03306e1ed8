#include "internal/api/conversations/turn_rewrite_errors.h"

#include <string>
#include <string_view>

#include "internal/api/error_response.h"
#include "internal/gateway/errors.h"
#include "internal/store/errors.h"

namespace velmar::api::conversations {

void writeRewriteError(httpserver::ResponseWriter& w, const base::Error& err) {
  struct Row {
    const base::Error* error;
    int status;
    std::string_view text;
  };
  static const Row kRows[] = {
      {&store::ErrNotFound, 404, "未找到对应的会话或轮次"},
      {&store::ErrTurnNotCancelled, 409, "仅能修改当前最新且已中断的用户消息"},
      {&store::ErrTurnNotHuman, 409, "仅能修改当前最新且已中断的用户消息"},
      {&store::ErrTurnNotLatest, 409, "仅能修改当前最新且已中断的用户消息"},
      {&gateway::ErrTurnHasActiveRun, 409, "该消息对应的运行尚未结束，暂不能修改"},
  };
  for (const Row& row : kRows) {
    if (base::Is(err, *row.error)) return writeError(w, row.status, base::Error::New(std::string(row.text)));
  }
  writeError(w, 500, base::Error::New("修改消息失败，请稍后重试"));
}

}  // namespace velmar::api::conversations
