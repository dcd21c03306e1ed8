/*
 * Builds search errors that carry a code, a status and a cause, and reads them back. NewError
 * stores the record as a payload, AsError finds it again, and UserMessage picks the user's text by
 * its code alone.
 */
#include "internal/websearch/error.h"

namespace velmar::websearch {

std::string Error::Text() const { return Err ? Err->Text() : Code; }

namespace {

base::ErrorKind codeKind(std::string_view code) {
  using enum base::ErrorKind;
  if (code == kErrorNotConfigured) return kFailedPrecondition;
  if (code == kErrorUnauthorized) return kUnauthenticated;
  if (code == kErrorRateLimited) return kResourceExhausted;
  if (code == kErrorUnavailable || code == kErrorInvalidReply) return kUnavailable;
  return kUnknown;
}

}  // namespace

base::Error NewError(std::string_view code, int status, std::optional<base::Error> cause) {
  Error record{.Code = std::string(code), .Status = status, .Err = cause};
  // The text has to be taken before the record is moved into the payload below.
  std::string text = record.Text();
  // A cause that tells its own kind (a time-out, a cancelled search) says more than the code does.
  const base::ErrorKind kind =
      cause && cause->Kind() != base::ErrorKind::kUnknown ? base::ErrorKind::kUnknown : codeKind(code);
  // An unknown kind here lets the cause's own kind show through: a time-out under "unavailable"
  // still reads as deadline exceeded.
  if (cause) return base::Error::WithPayload(std::move(text), std::move(record), *cause, kind);
  return base::Error::WithPayload(std::move(text), std::move(record), kind);
}

const Error* AsError(const base::Error& err) { return err.As<Error>(); }

std::string UserMessage(const base::Error& err) {
  const Error* e = AsError(err);
  if (e == nullptr) return "联网搜索暂时不可用，请稍后重试。";
  if (e->Code == kErrorRateLimited) return "搜索服务额度已用完或请求过于频繁，请稍后重试。";
  if (e->Code == kErrorUnauthorized) return "搜索服务 API Key 无效，请检查联网搜索设置。";
  if (e->Code == kErrorInvalidReply) return "搜索服务返回了无法识别的数据，请稍后重试。";
  if (e->Code == kErrorNotConfigured) return "请先在“设置 → 公司网络 → 联网搜索”中配置搜索服务。";
  // Covers "unavailable" and also a code without a message of its own.
  return "搜索服务暂时无响应，请稍后重试。";
}

}  // namespace velmar::websearch
