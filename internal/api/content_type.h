// The Content-Type of a served file: from its name's extension by the usual web table, else
// sniffed from its first bytes (base/content_sniffing.h).
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velmar::api {

std::string contentTypeFor(std::string_view name, std::string_view content);

}  // namespace velmar::api
