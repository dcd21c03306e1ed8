// The error values of the agent runtime, compared by identity (base::Is) by its callers, and the
// two tests that decide how an error ends a run.
//
// Thread-safety: immutable values and pure functions.
#pragma once

#include <string_view>

#include "internal/base/error.h"

namespace velmar::runtime {

// A runtime service was built without something it cannot work without (its store, model client
// or agent).
extern const base::Error ErrMissingRuntimeDependency;  // "missing runtime dependency"
// A run, or its turn sync, without a conversation turn.
extern const base::Error ErrMissingTurn;  // "运行缺少会话轮次"
// The run made as many model calls as Limits::MaxIterations allows.
extern const base::Error ErrMaxIterations;  // "max iterations reached"
// No chunk of the model's stream arrived within the idle time-out.
extern const base::Error ErrModelStreamIdle;  // "模型流式响应超时，请稍后重试或检查模型服务"
// The model refused the turn's content; the run cleared the turn and fails with this.
extern const base::Error ErrContentCleared;  // "内容已被清空，请重新输入"
// A batch of tool calls would take the run past Limits::MaxToolCalls.
extern const base::Error ErrMaxToolCalls;  // "max tool calls reached"

// The error is, or wraps, a cancelled context or an expired deadline.
bool isContextCancelled(const base::Error& err);

// The provider refused the content: the lower-cased text holds "content exists risk", "content
// existsrisk", "content_filter", "content filter", "moderation" or "safety".
bool isModelContentRejectedError(std::string_view text);

}  // namespace velmar::runtime
