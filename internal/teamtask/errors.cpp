/*
 * Defines the board's error values once each, because callers match them by identity and not by
 * text. The header must stay included: its extern declarations give these const objects external
 * linkage, without which other sources could not link to them.
 */
#include "internal/teamtask/errors.h"

namespace velmar::teamtask {

const base::Error ErrTaskRevisionConflict =
    base::Error::Sentinel("任务已被其他成员更新，请刷新后重试", base::ErrorKind::kConflict);
const base::Error ErrPlanRevisionConflict =
    base::Error::Sentinel("计划已被当前 Agent 的其他运行更新，请刷新后重试", base::ErrorKind::kConflict);
const base::Error ErrOtherTeamTask =
    base::Error::Sentinel("不能访问其他团队的任务", base::ErrorKind::kPermissionDenied);
const base::Error ErrDependenciesPending =
    base::Error::Sentinel("任务依赖尚未完成", base::ErrorKind::kInvalidArgument);
const base::Error ErrAssigneeBusy =
    base::Error::Sentinel("负责人已有进行中的任务", base::ErrorKind::kInvalidArgument);
const base::Error ErrStoreUnavailable =
    base::Error::Sentinel("团队任务存储不可用", base::ErrorKind::kInvalidArgument);

}  // namespace velmar::teamtask
