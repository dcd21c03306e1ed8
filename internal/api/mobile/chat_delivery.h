// What the two message handlers share: the phone's {"content"} body, read within 64 KiB and
// checked, and the 202 answer built from what the gateway delivered.
// Thread-safety: uses only the request and writer it is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/gateway/service.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api::mobile {

inline constexpr uint64_t kMobileMessageBodyLimit = 65536;

// The trimmed content; or nothing once the refusal is written: 413 "消息内容过大" past the limit,
// 400 "消息格式不正确" for any other body that does not decode, 400 "消息内容不能为空" when blank.
std::optional<std::string> readMobileMessageContent(httpserver::Request& r, httpserver::ResponseWriter& w);

// "发送消息失败，请稍后重试" (internal): the gateway failed to deliver for a reason not the phone's.
extern const base::Error kErrMobileMessageNotSent;

// 202 {"message": {"id", "conversationId", "agentId", "role", "content", "createdAt"}, "run": {"id",
// "conversationId", "agentId": run_agent_id, "status": "queued"}}, "run" only when a run was named.
void writeMobileMessageAccepted(httpserver::ResponseWriter& w, const gateway::UserMessageResult& delivered,
                                std::string_view run_agent_id);

}  // namespace velmar::api::mobile
