// What every business-circle tool shares: who is acting, the IDs a call gives to what it creates,
// one request to the cloud and how its answer becomes the call's result.
//
// Thread-safety: pure functions apart from the store read of businessCircleAgent and the client's
// request.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/cloudnode/business_circle.h"
#include "internal/domain/message.h"

namespace velmar::store {
class EmployeeStore;
}  // namespace velmar::store

namespace velmar::toolapi {
struct Execution;
}  // namespace velmar::toolapi

namespace velmar::tools::businesscircle {

// The employee bound to the calling agent in its conversation, as the cloud is to see it: its ID,
// name, title and appearance as stored. Fails with "当前 Agent 尚未绑定有效员工工号，不能使用商务圈"
// without such an employee (or a store) or when it is not active, and with "当前员工缺少姓名或职位，
// 不能使用商务圈" when its name or title is blank.
base::Result<cloudnode::BusinessCircleAgent> businessCircleAgent(const base::Context& ctx,
                                                                 store::EmployeeStore* employees,
                                                                 const toolapi::Execution& execution);

// The name-based (version 5) UUID of "<run ID>:<call ID>:<suffix>" in the ISO OID namespace, so a
// call repeated with the same call ID in the same run names the same post, comment or image.
std::string businessCircleStableID(std::string_view run_id, std::string_view call_id, std::string_view suffix);

// The text of a failed request: "商务圈服务暂时不可用，请稍后重试" for an error, the cloud's own
// {"error": {"message"}} when it is not blank, else "商务圈请求失败（状态码 N）".
std::string businessResponseError(const base::Result<cloudnode::SocialResponse>& answer);

bool isSuccess(const base::Result<cloudnode::SocialResponse>& answer);

// One request as the acting employee, answered as the call's result: a 2xx answer's body as text
// ("操作成功" when empty), anything else an error result. Without a client: "商务圈尚未连接在线服务器".
domain::ToolResult executeBusinessRequest(const base::Context& ctx, cloudnode::BusinessCircleClient* client,
                                          const domain::ToolCall& call, std::string_view method,
                                          std::string_view path, const std::string& body,
                                          const cloudnode::BusinessCircleAgent& agent);

inline constexpr std::string_view kNoClient = "商务圈尚未连接在线服务器";

}  // namespace velmar::tools::businesscircle
