// The error values of finding and deleting teams, compared by identity (base::Is) by their callers.
#pragma once

#include "internal/base/error.h"

namespace velmar::teams {

// An operation on teams called without a store.
extern const base::Error ErrTeamStoreMissing;  // "缺少团队存储"; kInternal
// A team looked up by a blank number.
extern const base::Error ErrTeamIDRequired;  // "请输入团队编号"; kInvalidArgument
// The chairman's office (a conversation of another kind than "team") cannot be deleted.
extern const base::Error ErrCompanyOfficeNotDeletable;  // "不能删除董事长办公室"; kInvalidArgument

}  // namespace velmar::teams
