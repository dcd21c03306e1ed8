// PayloadObject: how the API's payload builders assemble a JSON object whose keys come out in
// ascending byte order while the records nested in it keep their own key order.
// Thread-safety: plain values.
#pragma once

#include <map>
#include <string>

#include "internal/base/json_fwd.h"

namespace velmar::api {

using PayloadObject = std::map<std::string, base::Json>;

// The object with its keys in byte order.
base::Json objectJson(PayloadObject fields);

// A text, or null when it is empty.
base::Json textOrNull(const std::string& text);

}  // namespace velmar::api
