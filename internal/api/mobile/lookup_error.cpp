/*
 * Chooses between two fixed answers by asking base::Is whether the error is the store's not-found;
 * any other error counts as a failed read, and its details are dropped.
 */
#include "internal/api/mobile/lookup_error.h"

#include "internal/api/error_response.h"
#include "internal/store/errors.h"

namespace velmar::api::mobile {

namespace {

const base::Error kErrLookupNotFound =
    base::Error::Sentinel("公司成员或会话不存在", base::ErrorKind::kNotFound);
const base::Error kErrLookupFailed =
    base::Error::Sentinel("读取公司通讯信息失败，请稍后重试", base::ErrorKind::kInternal);

}  // namespace

void writeMobileCompanyLookupError(httpserver::ResponseWriter& w, const base::Error& err) {
  writeError(w, base::Is(err, store::ErrNotFound) ? kErrLookupNotFound : kErrLookupFailed);
}

}  // namespace velmar::api::mobile
