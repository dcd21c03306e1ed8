// How the mobile handlers answer a failed read of an employee or a conversation: the store's
// "not found" (also wrapped) is 404 "公司成员或会话不存在", anything else 500
// "读取公司通讯信息失败，请稍后重试"; the cause itself never reaches the phone.
// Thread-safety: uses only the writer it is given.
#pragma once

#include "internal/base/error.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api::mobile {

void writeMobileCompanyLookupError(httpserver::ResponseWriter& w, const base::Error& err);

}  // namespace velmar::api::mobile
