// The errors of the ChatGPT-account provider.
//
// Every failure that a user should read is a UserError: a stable snake_case code, the Chinese
// message shown to the user (which is the error's whole text), the HTTP status an endpoint answers
// with, the kind of failure where the message tells one (base::ErrorKind: a used-up quota, a
// sign-in that is missing or expired, a service that failed), and optionally the underlying error
// as its cause, so that callers still find a wrapped sentinel (ErrCodexCredentialNotFound,
// base::kCanceled) with base::Is and the cause's kind where the message gives none (a transport
// failure). Find the payload with AsUserError, which returns the first UserError of the chain.
//
// Secrets never reach these texts: messages are fixed, and the causes this package builds name
// what failed (a status, a field, a byte offset), never the bytes of a token or of a credential.
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/httpclient/status_kind.h"

namespace velmar::openaicodex {

// No credential is stored: "openai codex credential not found"; unauthenticated. Compare with
// base::Is.
extern const base::Error ErrCodexCredentialNotFound;

struct UserError {
  std::string Code;
  std::string Message;
  int StatusCode = 0;
  base::ErrorKind Kind = base::ErrorKind::kUnknown;
};

// An error whose text is info.Message, whose payload is info and whose kind is info.Kind.
base::Error NewUserError(UserError info);
base::Error NewUserError(UserError info, const base::Error& cause);
base::Error NewUserError(UserError info, const std::optional<base::Error>& cause);

// The first UserError in err's chain, or nullptr.
const UserError* AsUserError(const base::Error& err);

// info with the status of the service that answered, and the kind that status reports
// (httpclient::StatusKind) when info has none of its own.
inline UserError WithStatus(UserError info, int status) {
  info.StatusCode = status;
  if (info.Kind == base::ErrorKind::kUnknown) info.Kind = httpclient::StatusKind(status);
  return info;
}

// Every UserError of the provider. A status of 0 is replaced by the answering service's status, and
// a kind left out by the kind of that status; the failures to reach a service (request_failed,
// stream_read_failed, token_request_failed, device_code_failed when unreachable, models_unavailable
// without an answer) keep the kind of the transport failure they wrap.
// Starting a sign-in, the credential and signing out:
inline const UserError kAuthUnavailable{"auth_unavailable", "当前环境无法保存 ChatGPT 登录凭证。", 503,
                                        base::ErrorKind::kUnavailable};
inline const UserError kInvalidLoginMethod{"invalid_login_method", "不支持的 ChatGPT 登录方式。", 400,
                                           base::ErrorKind::kInvalidArgument};
inline const UserError kPKCEFailed{"pkce_failed", "创建 ChatGPT 登录请求失败。", 500,
                                   base::ErrorKind::kInternal};
inline const UserError kStateFailed{"state_failed", "创建 ChatGPT 登录请求失败。", 500,
                                    base::ErrorKind::kInternal};
inline const UserError kCallbackPortBusy{"callback_port_busy",
                                         "登录回调端口 1455 正在被占用，请改用设备码登录。", 409,
                                         base::ErrorKind::kFailedPrecondition};
inline const UserError kDeviceCodeUnreachable{"device_code_failed",
                                              "无法开始 ChatGPT 设备码登录，请检查网络。", 502};
inline const UserError kDeviceCodeRefused{"device_code_failed", "当前无法使用 ChatGPT 设备码登录。", 0};
inline const UserError kDeviceCodeInvalid{"device_code_invalid", "ChatGPT 返回了无法识别的设备码。", 502,
                                          base::ErrorKind::kUnavailable};
inline const UserError kTokenRequestFailed{"token_request_failed", "无法连接 ChatGPT 登录服务，请检查网络。",
                                           502};
inline const UserError kTokenRejected{"token_rejected", "ChatGPT 登录已失效，请重新登录。", 0,
                                      base::ErrorKind::kUnauthenticated};
inline const UserError kTokenInvalid{"token_invalid", "ChatGPT 返回了无法识别的登录凭证。", 502,
                                     base::ErrorKind::kUnavailable};
inline const UserError kAccountMissing{"account_missing", "ChatGPT 登录凭证缺少账号信息。", 502,
                                       base::ErrorKind::kUnavailable};
inline const UserError kCredentialStoreFailed{"credential_store_failed", "保存 ChatGPT 登录状态失败。", 500,
                                              base::ErrorKind::kInternal};
inline const UserError kLogoutFailed{"logout_failed", "退出 ChatGPT 登录失败，请稍后重试。", 500,
                                     base::ErrorKind::kInternal};
// The model list (always given together with the built-in list):
inline const UserError kModelsUnavailable{"models_unavailable",
                                          "暂时无法获取 Codex 模型列表，已显示内置目录。", 502};
inline const UserError kModelsInvalid{"models_invalid", "Codex 模型列表格式已经变化，已显示内置目录。", 502,
                                      base::ErrorKind::kUnavailable};
inline const UserError kModelsEmpty{"models_empty", "Codex 没有返回可用模型，已显示内置目录。", 502,
                                    base::ErrorKind::kUnavailable};
// The Codex stream:
inline const UserError kLoginRequired{"login_required", "请先在模型设置中登录 ChatGPT。", 401,
                                      base::ErrorKind::kUnauthenticated};
inline const UserError kRequestFailed{"request_failed", "无法连接 Codex 服务，请检查网络后重试。", 502};
inline const UserError kLoginExpired{"login_expired", "ChatGPT 登录已失效，请重新登录。", 401,
                                     base::ErrorKind::kUnauthenticated};
inline const UserError kUsageLimitResumes{"usage_limit_reached", "Codex 订阅额度已用完，恢复后可以继续使用。",
                                          0, base::ErrorKind::kResourceExhausted};
inline const UserError kUsageLimitWait{"usage_limit_reached", "Codex 订阅额度已用完，请等待额度恢复。", 0,
                                       base::ErrorKind::kResourceExhausted};
inline const UserError kRequestRejected{"request_rejected",
                                        "Codex 无法处理当前请求，可能是模型或协议已经变化。", 400,
                                        base::ErrorKind::kInvalidArgument};
inline const UserError kBackendError{"backend_error", "Codex 服务暂时不可用，请稍后重试。", 0};
inline const UserError kStreamReadFailed{"stream_read_failed", "Codex 流式响应中断，请重试。", 502};
inline const UserError kStreamIncomplete{"stream_incomplete", "Codex 响应提前结束，请重试。", 502,
                                         base::ErrorKind::kUnavailable};
inline const UserError kStreamFormatChanged{
    "stream_format_changed", "Codex 响应格式已经变化，请更新应用后重试。", 502, base::ErrorKind::kInternal};
inline const UserError kStreamError{"stream_error", "Codex 返回了错误，请稍后重试。", 502,
                                    base::ErrorKind::kUnavailable};
inline const UserError kResponseFailed{"response_failed", "Codex 无法完成本次回复，请稍后重试。", 502,
                                       base::ErrorKind::kUnavailable};
inline const UserError kToolArgumentsInvalid{"tool_arguments_invalid", "Codex 返回了无法识别的工具参数。",
                                             502, base::ErrorKind::kUnavailable};

// Parses text as JSON (base::ParseJson); on failure an error naming `what` and the byte offset where
// the text stopped being JSON, without echoing any of it: how answers that carry secrets (tokens,
// device codes, the stored credential) are read.
base::Result<base::Json> ParseQuietJson(std::string_view what, std::string_view text);

}  // namespace velmar::openaicodex
