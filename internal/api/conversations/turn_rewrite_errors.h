// How the turn rewrite endpoint answers a refusal of the gateway: a fixed text in the user's words
// per kind of refusal, recognised by identity also when wrapped; the error's own text is never
// shown.
//
// Thread-safety: writes only to the writer it is given.
#pragma once

#include "internal/base/error.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api::conversations {

// 404 "未找到对应的会话或轮次" for store::ErrNotFound; 409 "仅能修改当前最新且已中断的用户消息" for a
// turn that is not cancelled, not the chairman's chat or not the latest; 409
// "该消息对应的运行尚未结束，暂不能修改" for gateway::ErrTurnHasActiveRun; 500
// "修改消息失败，请稍后重试" for anything else.
void writeRewriteError(httpserver::ResponseWriter& w, const base::Error& err);

}  // namespace velmar::api::conversations
