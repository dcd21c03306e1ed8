// The board's error values, compared by identity (base::Is) by its callers, also when wrapped.
// Each carries its kind, named beside it, so that the local API's one table answers them: the two
// revision conflicts 409, the team boundary 403, and every other refusal of the board 400.
#pragma once

#include "internal/base/error.h"

namespace velmar::teamtask {

// A task save based on a revision that is no longer the stored one: re-read and retry.
extern const base::Error ErrTaskRevisionConflict;  // "任务已被其他成员更新，请刷新后重试"; kConflict
// A plan snapshot based on a plan revision that is no longer the stored one.
extern const base::Error
    ErrPlanRevisionConflict;  // "计划已被当前 Agent 的其他运行更新，请刷新后重试"; kConflict
// A task, parent, dependency or conversation of another team than the actor's.
extern const base::Error ErrOtherTeamTask;  // "不能访问其他团队的任务"; kPermissionDenied
// Claiming a task whose dependencies are not finished; the dispatch layer reads it as "wait".
extern const base::Error ErrDependenciesPending;  // "任务依赖尚未完成"; kInvalidArgument
// Raised by the dispatch layer when the assignee already holds work that was handed out.
extern const base::Error ErrAssigneeBusy;  // "负责人已有进行中的任务"; kInvalidArgument
// A service, or a route over it, without the task view or a view it reads.
extern const base::Error ErrStoreUnavailable;  // "团队任务存储不可用"; kInvalidArgument

}  // namespace velmar::teamtask
