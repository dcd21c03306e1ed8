#include "internal/runtime/errors.h"

#include <array>
#include <string>

#include "internal/base/context.h"
#include "internal/base/text.h"

namespace velmar::runtime {

const base::Error ErrMissingRuntimeDependency = base::Error::Sentinel("missing runtime dependency");
const base::Error ErrMissingTurn = base::Error::Sentinel("运行缺少会话轮次");
const base::Error ErrMaxIterations = base::Error::Sentinel("max iterations reached");
const base::Error ErrModelStreamIdle = base::Error::Sentinel("模型流式响应超时，请稍后重试或检查模型服务");
const base::Error ErrContentCleared = base::Error::Sentinel("内容已被清空，请重新输入");
const base::Error ErrMaxToolCalls = base::Error::Sentinel("max tool calls reached");

bool isContextCancelled(const base::Error& err) {
  return base::Is(err, base::kCanceled) || base::Is(err, base::kDeadlineExceeded);
}

bool isModelContentRejectedError(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kMarks = {
      "content exists risk", "content existsrisk", "content_filter", "content filter", "moderation", "safety"};
  const std::string lower = base::ToLowerASCII(text);
  for (std::string_view mark : kMarks) {
    if (lower.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velmar::runtime
