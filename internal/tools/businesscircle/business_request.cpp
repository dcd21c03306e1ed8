/*
 * Carries a business-circle tool call to the cloud and brings the answer back as the call's
 * result. The acting employee has to be resolved first, because executeBusinessRequest sends each
 * request in that employee's name. IDs for new items are computed from the run and the call, with
 * no random part. isSuccess decides which answers count as done, and businessResponseError words
 * the others. Nothing here keeps state between calls.
 */
#include "internal/tools/businesscircle/business_request.h"

#include <uuid/uuid.h>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/employee_enums.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/team/roster.h"

namespace velmar::tools::businesscircle {

namespace {

constexpr std::string_view kOIDNamespace = "6ba7b812-9dad-11d1-80b4-00c04fd430c8";

}  // namespace

base::Result<cloudnode::BusinessCircleAgent> businessCircleAgent(const base::Context& ctx,
                                                                 store::EmployeeStore* employees,
                                                                 const toolapi::Execution& execution) {
  const auto employee =
      team::currentEmployee(ctx, employees, execution.AgentConfig.ID, execution.Conversation);
  if (!employee || employee->Status != domain::kEmployeeStatusActive) {
    return base::Fail("当前 Agent 尚未绑定有效员工工号，不能使用商务圈");
  }
  // Blank is judged on the trimmed text, yet the values go out below as stored, with any
  // surrounding spaces.
  if (base::TrimSpace(employee->Name).empty() || base::TrimSpace(employee->Title).empty()) {
    return base::Fail("当前员工缺少姓名或职位，不能使用商务圈");
  }
  return cloudnode::BusinessCircleAgent{.EmployeeID = employee->ID,
                                        .Name = employee->Name,
                                        .Title = employee->Title,
                                        .Appearance = employee->Appearance};
}

std::string businessCircleStableID(std::string_view run_id, std::string_view call_id, std::string_view suffix) {
  uuid_t ns;
  uuid_parse(std::string(kOIDNamespace).c_str(), ns);
  // Run run-1, call c7 and suffix post give the name run-1:c7:post; a different suffix is what
  // lets one call name several items.
  const std::string name = std::string(run_id) + ":" + std::string(call_id) + ":" + std::string(suffix);
  uuid_t id;
  uuid_generate_sha1(id, ns, name.data(), name.size());
  // 36 characters of UUID text and the closing NUL.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

bool isSuccess(const base::Result<cloudnode::SocialResponse>& answer) {
  // The answer is tested first, since Status can be read only when there is one; 299 still counts
  // and 300 does not.
  return answer && answer->Status >= 200 && answer->Status <= 299;
}

std::string businessResponseError(const base::Result<cloudnode::SocialResponse>& answer) {
  if (!answer) return "商务圈服务暂时不可用，请稍后重试";
  auto json = base::ParseJson(answer->Body);
  if (json && json->is_object()) {
    const auto error = json->find("error");
    if (error != json->end() && error->is_object()) {
      const auto message = error->find("message");
      // The type test must come before get_ref, which throws on a value that is not a string.
      if (message != error->end() && message->is_string() &&
          !base::TrimSpace(message->get_ref<const std::string&>()).empty()) {
        return message->get<std::string>();
      }
    }
  }
  return "商务圈请求失败（状态码 " + std::to_string(answer->Status) + "）";
}

domain::ToolResult executeBusinessRequest(const base::Context& ctx, cloudnode::BusinessCircleClient* client,
                                          const domain::ToolCall& call, std::string_view method,
                                          std::string_view path, const std::string& body,
                                          const cloudnode::BusinessCircleAgent& agent) {
  if (client == nullptr) return toolapi::callResult(call, std::string(kNoClient), true);
  auto answer = client->DoBusinessCircleRequest(ctx, method, path, body, agent);
  if (!isSuccess(answer)) return toolapi::callResult(call, businessResponseError(answer), true);
  return toolapi::callResult(call, answer->Body.empty() ? "操作成功" : answer->Body);
}

}  // namespace velmar::tools::businesscircle
