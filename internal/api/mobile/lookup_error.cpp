#include "internal/api/mobile/lookup_error.h"

#include "internal/api/error_response.h"
#include "internal/store/errors.h"

namespace velmar::api::mobile {

void writeMobileCompanyLookupError(httpserver::ResponseWriter& w, const base::Error& err) {
  if (base::Is(err, store::ErrNotFound)) return writeError(w, 404, base::Error::New("公司成员或会话不存在"));
  writeError(w, 500, base::Error::New("读取公司通讯信息失败，请稍后重试"));
}

}  // namespace velmar::api::mobile
