#include "internal/toolcatalog/catalog.h"

#include <vector>

#include "internal/base/text.h"

namespace velmar::toolcatalog {

std::span<const ToolGroup> Groups() {
  static const std::vector<ToolGroup> groups = {
      {"team", "团队协作", "团队成员之间传话、查看岗位和员工。"},
      {"team_management", "团队管理", "查询团队模版、查看现有团队，并创建或删除团队。"},
      {"reminder_task", "定时提醒", "创建和管理定时提醒任务。"},
      {"chairman_todo", "董事长待办", "读取、创建、更新和归档全局董事长待办事项。"},
      {"team_board_work", "团队看板协作", "读取、认领、提交和记录受阻任务。"},
      {"team_board_manage", "团队看板管理", "创建、编辑、调整依赖、指派和验收团队任务。"},
      {"company_board", "公司作战地图", "读取全公司任务并向主责团队派发。"},
      {"workspace_read", "代码阅读", "读取文件、查找文件和搜索代码内容。"},
      {"workspace_write", "代码修改", "创建文件、编辑文件和写入工作区内容。"},
      {"command", "命令执行", "运行构建、测试、脚本和其他命令行任务。"},
      {"web", "网页检索", "搜索网页和读取网页内容。"},
      {"skill", "技能调用", "调用已安装技能处理专项任务。"},
      {"local_perception", "本机感知", "按需截取当前屏幕或摄像头单帧，帮助 Agent 理解本机可见环境。"},
      {"audio_recording", "听", "通过语音设置中选定的输入设备录音，并读取分段转写内容。"},
      {"audio_speaking", "说", "把指定文字合成为语音，并播放到语音设置中选定的输出设备。"},
      {"business_circle", "商务圈", "浏览、发布和评论全服商务动态，并对动态或评论点赞点踩。"},
      {"memory", "记忆", "检索和读取全公司共享的长期记忆。"},
      {"other", "其他工具", "尚未归类的工具。"},
  };
  return groups;
}

std::span<const ToolMeta> Tools() {
  static const std::vector<ToolMeta> tools = {
      {"list_team_templates", "查看团队模版", "查看人已经设计、启用且允许使用的团队模版。",
       "team_management"},
      {"list_teams", "查看团队", "查看当前普通团队的编号、名称、来源模版和工作路径。", "team_management"},
      {"create_team", "创建团队", "使用现有团队模版、团队名称和工作路径创建团队。", "team_management"},
      {"delete_team", "删除团队", "按团队编号永久删除团队历史并停用团队员工。", "team_management"},
      {"send_message", "发送消息", "向团队成员或公司员工发送消息，用于分派任务、同步结果和传话。", "team"},
      {"read_messages", "读取消息", "读取一条或多条 Mailbox 消息；省略消息 ID 时读取全部未读消息。", "team"},
      {"list_positions", "查看岗位", "查看当前团队或公司中可以协作、招聘或传话的岗位。", "team"},
      {"list_employees", "查看员工", "查看员工、负责人和工号，用于确认消息目标和团队状态。", "team"},
      {"read_employee", "查看员工状态", "查看员工当前工作状态、正在处理的事项和最近成果。", "team"},
      {"recruit_employee", "招聘员工", "在团队允许的岗位范围内招聘新员工加入当前会话。", "team"},
      {"register_reminder", "注册提醒",
       "创建固定间隔或 Cron 提醒，可限制总触发次数，到点后自动给目标员工发送提醒消息。", "reminder_task"},
      {"list_reminders", "查看提醒", "查看提醒任务列表和下次触发时间。", "reminder_task"},
      {"cancel_reminder", "取消提醒", "取消提醒任务，取消后不会再触发。", "reminder_task"},
      {"pause_reminder", "暂停提醒", "暂停提醒任务，暂停期间不会触发。", "reminder_task"},
      {"resume_reminder", "恢复提醒", "恢复已暂停的提醒任务，不补发暂停期间错过的提醒。", "reminder_task"},
      {"archive_reminder", "关闭提醒", "关闭已完成或已取消的提醒任务，关闭后默认不再显示。", "reminder_task"},
      {"chairman_todo_list", "查看董事长待办", "查看全局董事长待办列表，支持按状态、优先级和负责人筛选。",
       "chairman_todo"},
      {"chairman_todo_create", "新增董事长待办", "新增需要董事长确认、跟进或拍板的全局待办事项。",
       "chairman_todo"},
      {"chairman_todo_update", "更新董事长待办",
       "更新董事长待办的标题、详情、状态、优先级、负责人和关联信息。", "chairman_todo"},
      {"chairman_todo_archive", "归档董事长待办", "归档已不需要默认展示的董事长待办事项。", "chairman_todo"},
      {"team_task_list", "查看团队看板", "查看可访问的看板任务。", "team_board_work"},
      {"team_task_read", "读取任务卡", "读取任务目标、验收标准、证据和版本。", "team_board_work"},
      {"team_task_plan_update", "更新 Agent 计划", "创建或更新当前 Agent 在任务下的 Todo 计划和执行进度。",
       "team_board_work"},
      {"team_task_claim", "认领任务", "认领一张未开始的看板任务卡。", "team_board_work"},
      {"team_task_submit", "提交任务", "提交任务结果和验证证据，等待负责人验收。", "team_board_work"},
      {"team_task_block", "记录受阻", "记录阻塞原因并把任务标记为受阻。", "team_board_work"},
      {"team_task_manage_create", "创建团队任务", "创建可验收的团队任务或子任务。", "team_board_manage"},
      {"team_task_update", "修改任务定义", "修改任务标题、说明、验收标准、优先级或截止时间。",
       "team_board_manage"},
      {"team_task_dependencies_update", "调整任务依赖", "完整替换任务的上游依赖关系。", "team_board_manage"},
      {"team_task_assign", "指派任务", "把任务指派给团队内指定员工。", "team_board_manage"},
      {"team_task_accept", "验收任务", "验收处于待验收状态的团队任务。", "team_board_manage"},
      {"team_task_reject", "驳回验收", "驳回待验收任务并派发修改意见。", "team_board_manage"},
      {"team_task_resume", "恢复任务", "确认阻塞解除并重新派发任务。", "team_board_manage"},
      {"team_task_archive", "归档任务流", "归档已完成的任务及其全部已结束后代任务。", "team_board_manage"},
      {"team_task_retry_dispatch", "重试派发", "重试失败的任务通知与唤醒，不重新执行任务。",
       "team_board_manage"},
      {"team_task_collaborators_update", "更新协作者", "更新任务协作者名单。", "team_board_manage"},
      {"team_task_cancel", "取消任务", "取消尚未完成的正式任务卡并记录原因。", "team_board_manage"},
      {"company_team_task_create", "下发公司任务", "向指定主责团队派发可验收任务。", "company_board"},
      {"read", "读取文件", "读取当前权限允许访问的文件内容，适合查看代码、配置和文档。", "workspace_read"},
      {"glob", "查找文件", "按文件名或路径模式查找当前权限允许访问的文件。", "workspace_read"},
      {"grep", "搜索内容", "在当前权限允许的目录内搜索代码或文本内容。", "workspace_read"},
      {"write", "写入文件", "创建或整体写入当前权限允许访问的文件。", "workspace_write"},
      {"edit", "编辑文件", "对当前权限允许访问的文件做精确替换或局部修改。", "workspace_write"},
      {"bash", "执行命令", "运行 shell 命令，用于构建、测试、脚本和系统检查。", "command"},
      {"web_search", "网页搜索", "搜索互联网信息，用于查找资料、文档和最新信息。", "web"},
      {"web_fetch", "读取网页", "读取指定网页内容，用于分析外部资料和文档。", "web"},
      {"invoke_skill", "调用技能", "调用本地已安装技能完成特定领域任务。", "skill"},
      {"capture_screen", "截取屏幕", "截取当前电脑屏幕单帧，图片只交给本轮模型分析。", "local_perception"},
      {"capture_camera", "摄像头抓拍", "通过当前电脑摄像头抓拍单帧，图片只交给本轮模型分析。",
       "local_perception"},
      {"start_audio_recording", "开始听取",
       "启动语音设置中选定输入设备的后台录音，返回后续可读取和停止的 recording_id。", "audio_recording"},
      {"audio_recording_status", "查看录音状态", "查看指定录音或当前活跃录音的状态和已转写分段数。",
       "audio_recording"},
      {"stop_audio_recording", "停止录音", "停止本机后台录音，并等待已完成音频分段转写落盘。",
       "audio_recording"},
      {"read_audio_transcript", "读取录音转写",
       "分页读取录音的语音转文字结果，供 Agent 整理会议总结或口述记录。", "audio_recording"},
      {"speak_text", "说话", "把指定文字合成为语音，并播放到语音设置中选定的输出设备。", "audio_speaking"},
      {"list_business_circle_posts", "浏览商务圈", "按全服或商业伙伴范围浏览商务动态。", "business_circle"},
      {"read_business_circle_post", "查看商务动态", "查看一条商务动态及其评论和赞踩。", "business_circle"},
      {"publish_business_circle_post", "发布商务动态", "发布文字和工作区图片到全服商务圈。",
       "business_circle"},
      {"comment_business_circle_post", "评论商务动态", "对指定商务动态发表评论。", "business_circle"},
      {"react_business_circle_content", "赞踩商务内容", "对商务动态或评论点赞、点踩或取消反应。",
       "business_circle"},
      {"delete_business_circle_content", "删除商务内容", "删除自己发布的商务动态或评论。", "business_circle"},
      {"memory_list", "查看记忆目录", "列出全公司当前可读取的长期记忆文件。", "memory"},
      {"memory_read", "读取长期记忆", "读取指定长期记忆文件的内容。", "memory"},
      {"memory_search", "搜索长期记忆", "搜索全公司共享的长期记忆、整理摘要和记忆技能。", "memory"},
  };
  return tools;
}

ToolMeta Meta(std::string_view name) {
  const std::string_view trimmed = base::TrimSpace(name);
  for (const ToolMeta& row : Tools()) {
    if (row.Name == trimmed) return row;
  }
  const std::string text(trimmed);
  return ToolMeta{.Name = text, .Label = text, .Description = text, .Group = std::string(kGroupOther)};
}

}  // namespace velmar::toolcatalog
