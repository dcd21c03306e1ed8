#include "internal/api/social/local_answers.h"

#include <string>

#include "internal/api/error_response.h"

namespace velmar::social {

void refuse(httpserver::ResponseWriter& w, int status, std::string_view text) {
  api::writeError(w, status, base::Error::New(std::string(text)));
}

}  // namespace velmar::social
