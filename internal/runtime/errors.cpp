/*
 * Defines the runtime's error values and sorts failures for the retry decision:
 * retriesModelFailure first rules out an ended context and a canceled kind, then a refused
 * content.
 */
#include "internal/runtime/errors.h"

#include "internal/base/context.h"
#include "internal/llm/content_refusal.h"

namespace velmar::runtime {

const base::Error ErrMissingRuntimeDependency =
    base::Error::Sentinel("missing runtime dependency", base::ErrorKind::kInternal);
const base::Error ErrMissingTurn =
    base::Error::Sentinel("运行缺少会话轮次", base::ErrorKind::kFailedPrecondition);
const base::Error ErrMaxIterations =
    base::Error::Sentinel("max iterations reached", base::ErrorKind::kResourceExhausted);
const base::Error ErrModelStreamIdle =
    base::Error::Sentinel("模型流式响应超时，请稍后重试或检查模型服务", base::ErrorKind::kDeadlineExceeded);
const base::Error ErrContentCleared =
    base::Error::Sentinel("内容已被清空，请重新输入", base::ErrorKind::kInvalidArgument);
const base::Error ErrMaxToolCalls =
    base::Error::Sentinel("max tool calls reached", base::ErrorKind::kResourceExhausted);

bool isContextCancelled(const base::Error& err) {
  // ErrModelStreamIdle has the kind kDeadlineExceeded but is a different value from
  // base::kDeadlineExceeded, so it does not match here.
  return base::Is(err, base::kCanceled) || base::Is(err, base::kDeadlineExceeded);
}

bool isModelContentRejected(const base::Error& err) {
  return base::Is(err, llm::ErrContentRefused) || llm::IsContentRefusalText(err.Text());
}

bool retriesModelFailure(const base::Error& err) {
  // The kind test adds canceled errors that do not wrap base::kCanceled. There is no such test for
  // kDeadlineExceeded, which keeps a call's own time-out retriable.
  if (isContextCancelled(err) || err.Kind() == base::ErrorKind::kCanceled) return false;
  return !isModelContentRejected(err);
}

}  // namespace velmar::runtime
