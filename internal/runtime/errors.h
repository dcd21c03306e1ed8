// The error values of the agent runtime, compared by identity (base::Is) by its callers, and the
// two tests that decide how an error ends a run: whether the run's own context ended, and whether a
// failed model call is made again.
//
// Thread-safety: immutable values and pure functions.
#pragma once

#include "internal/base/error.h"

namespace velmar::runtime {

// A runtime service was built without something it cannot work without (its store, model client
// or agent).
extern const base::Error ErrMissingRuntimeDependency;  // "missing runtime dependency"; kInternal
// A run, or its turn sync, without a conversation turn.
extern const base::Error ErrMissingTurn;  // "运行缺少会话轮次"; kFailedPrecondition
// The run made as many model calls as Limits::MaxIterations allows.
extern const base::Error ErrMaxIterations;  // "max iterations reached"; kResourceExhausted
// No chunk of the model's stream arrived within the idle time-out; kDeadlineExceeded.
extern const base::Error ErrModelStreamIdle;  // "模型流式响应超时，请稍后重试或检查模型服务"
// The model refused the turn's content; the run cleared the turn and fails with this.
extern const base::Error ErrContentCleared;  // "内容已被清空，请重新输入"; kInvalidArgument
// A batch of tool calls would take the run past Limits::MaxToolCalls.
extern const base::Error ErrMaxToolCalls;  // "max tool calls reached"; kResourceExhausted

// The error is, or wraps, a cancelled context or an expired deadline.
bool isContextCancelled(const base::Error& err);

// The provider refused the request's content: a client marked it (llm::ErrContentRefused), or its
// text tells of a refusal (llm::IsContentRefusalText), as a provider's answer that no client reads
// for it does. The same request meets the refusal again.
bool isModelContentRejected(const base::Error& err);

// Whether a failed model call is made again (within the retries its limit allows). Final: the end
// of the caller's context (isContextCancelled: the run's own, or a limit a client drew from it; told
// by identity, since a call's own time-out is deadline exceeded too), a call of kind canceled, and a
// refused content. Every other failure is retried, whatever its kind: a rate limit or quota, a
// service that failed or broke off, a time-out of the call itself, a sign-in that may be renewed
// meanwhile, and a request the provider rejects as it stands, since the next attempt prepares the
// messages again and may compact a conversation that outgrew the model's window.
bool retriesModelFailure(const base::Error& err);

}  // namespace velmar::runtime
