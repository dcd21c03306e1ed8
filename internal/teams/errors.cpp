/*
 * Defines each team error once, so that callers can recognise it by identity and not by its text.
 */
#include "internal/teams/errors.h"

namespace velmar::teams {

const base::Error ErrTeamStoreMissing = base::Error::Sentinel("缺少团队存储", base::ErrorKind::kInternal);
const base::Error ErrTeamIDRequired =
    base::Error::Sentinel("请输入团队编号", base::ErrorKind::kInvalidArgument);
const base::Error ErrCompanyOfficeNotDeletable =
    base::Error::Sentinel("不能删除董事长办公室", base::ErrorKind::kInvalidArgument);

}  // namespace velmar::teams
