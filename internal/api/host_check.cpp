#include "internal/api/host_check.h"

#include <utility>

#include "internal/api/error_response.h"
#include "internal/api/loopback_host.h"
#include "internal/api/request_errors.h"
#include "internal/base/text.h"

namespace velmar::api {

bool hostAllowed(std::string_view host, std::string_view configured_addr) {
  if (host.empty()) return false;
  return loopbackHost(hostName(host)) || base::ToLowerASCII(host) == base::ToLowerASCII(configured_addr);
}

httpserver::Handler withHostCheck(httpserver::Handler next, std::string configured_addr) {
  return [next = std::move(next), configured_addr = std::move(configured_addr)](httpserver::Request& r,
                                                                                httpserver::ResponseWriter& w) {
    if (!hostAllowed(r.Host(), configured_addr)) {
      writeError(w, kErrHostNotAllowed);
      return;
    }
    next(r, w);
  };
}

}  // namespace velmar::api
