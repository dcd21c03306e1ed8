// The board's errors answer with the local API's statuses through their kinds alone, also when
// wrapped.
#include "internal/teamtask/errors.h"

#include <gtest/gtest.h>

#include "internal/api/error_status.h"
#include "internal/store/errors.h"
#include "internal/teamtask/normalize.h"

namespace velmar::teamtask {
namespace {

TEST(BoardErrorsTest, EachErrorAnswersItsStatus) {
  struct Case {
    base::Error err;
    std::string text;
    int status;
  };
  // The last three rows are not bare sentinels. WrapWithText replaces the text and keeps the 400
  // of the error it wraps; Wrap joins its text and the cause with ": " and answers the cause's
  // 404; refusal makes a new error whose kind gives 400.
  const std::vector<Case> cases = {
      {ErrTaskRevisionConflict, "任务已被其他成员更新，请刷新后重试", 409},
      {ErrPlanRevisionConflict, "计划已被当前 Agent 的其他运行更新，请刷新后重试", 409},
      {ErrOtherTeamTask, "不能访问其他团队的任务", 403},
      {ErrDependenciesPending, "任务依赖尚未完成", 400},
      {ErrAssigneeBusy, "负责人已有进行中的任务", 400},
      {base::Error::WrapWithText("任务依赖尚未完成：B、C", ErrDependenciesPending), "任务依赖尚未完成：B、C",
       400},
      {base::Error::Wrap("读取父任务失败", store::ErrNotFound), "读取父任务失败: not found", 404},
      {refusal("不支持的任务动作"), "不支持的任务动作", 400},
  };
  for (const Case& c : cases) {
    // Several rows share a status, so the text is what identifies the failing row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.err.Text(), c.text);
    EXPECT_EQ(api::errorStatus(c.err), c.status);
  }
}

}  // namespace
}  // namespace velmar::teamtask
