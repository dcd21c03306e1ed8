/*
 * Builds a new configuration on each call, so changing one result leaves later drafts alone.
 */
#include "internal/api/employees/custom_draft.h"

namespace velmar::api::employees {

domain::AgentConfig customDraftPosition() {
  return {.ID = "custom-draft",
          .Name = "新员工",
          .Description = "根据岗位职责完成任务，并主动与主管和同事协作。",
          .Enabled = true,
          .SystemPrompt = "你是团队中的员工。根据岗位职责完成任务，主动向主管同步进度；需要其他员工看到或处理的内容，"
                          "使用团队消息工具发送。",
          .Toolbox = {.Tools = {"send_message", "read_messages", "list_positions", "list_employees",
                                "register_reminder"}}};
}

}  // namespace velmar::api::employees
