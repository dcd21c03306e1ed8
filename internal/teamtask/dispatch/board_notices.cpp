/*
 * Joins task fields into the board's notice keys and message texts, taking the fields as they
 * stand. Each key opens with a prefix of its own, so two kinds of notice about one task cannot
 * share a key. The texts carry only an excerpt and send the reader to the task or the board for
 * the rest.
 */
#include "internal/teamtask/dispatch/board_notices.h"

#include <optional>

namespace velmar::teamtask::dispatch {
namespace {

// An absent time still gives a well-formed key, but the same one for every such task state; the
// dispatcher therefore skips these notices when the time is missing.
std::string keyTime(const std::optional<base::Time>& at) {
  return at ? at->UTC().FormatRFC3339Nano() : base::Time().FormatRFC3339Nano();
}

// "[<id>] <title>", the head of every text.
std::string taskHead(const domain::TeamTask& task) { return "[" + task.ID + "] " + task.Title; }

}  // namespace

// Task T1 at revision 4 gives "team-task-review:T1:4"; submitted again at revision 6 it gives a
// new key, hence a new notice.
std::string reviewNoticeKey(const domain::TeamTask& task) {
  return "team-task-review:" + task.ID + ":" + std::to_string(task.Revision);
}

std::string flowReadyNoticeKey(const domain::TeamTask& parent) { return "team-task-flow-ready:" + parent.ID; }

std::string blockedNoticeKey(const domain::TeamTask& task) {
  return "team-task-blocked:" + task.ID + ":" + keyTime(task.BlockedAt);
}

std::string dispatchFailedNoticeKey(const domain::TeamTask& task) {
  return "team-task-dispatch-failed:" + task.ID + ":" + keyTime(task.LastDispatchedAt);
}

std::string dispatchMessageText(const domain::TeamTask& task) {
  return "看板任务已指派给你：" + taskHead(task) + "\n验收标准：" + task.AcceptanceCriteria +
         "\nrevision=" + std::to_string(task.Revision) + "。开始前请先调用看板工具读取完整任务卡。";
}

std::string reviewNoticeText(const domain::TeamTask& task) {
  return "任务流进入验收节点：" + taskHead(task) +
         "\n负责人已提交结果和证据，请读取任务卡并验收。验收通过后，系统会自动解锁并唤醒下游任务。";
}

std::string blockedNoticeText(const domain::TeamTask& task) {
  return "团队任务受阻：" + taskHead(task) + "\n阻塞原因：" + task.Blocker +
         "\n请读取任务卡，协调资源、调整方案，必要时升级董事长决策。";
}

std::string dispatchFailedNoticeText(const domain::TeamTask& task) {
  return "团队任务派发失败：" + taskHead(task) + "\n失败原因：" + task.DispatchMessage +
         "\n请读取任务卡，检查负责人、依赖和运行状态，并决定重新指派或重试派发。";
}

std::string flowReadyNoticeText(const domain::TeamTask& parent) {
  return "任务流的全部子任务已通过验收：" + taskHead(parent) +
         "\n请立即读取根任务，完成最终汇总、集成检查并提交验收。";
}

std::string companyBlockedMessageText(const domain::TeamTask& task) {
  return "公司看板出现受阻任务：" + taskHead(task) + "\n阻塞原因：" + task.Blocker +
         "\n请读取公司看板、整理需要董事长或其他团队介入的事项，但不得代替董事长验收。";
}

}  // namespace velmar::teamtask::dispatch
