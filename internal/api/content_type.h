// The Content-Type of a served file: from its name's extension by the usual web table, else sniffed
// from its first bytes (markup, common image, font and document signatures, plain text), else
// "application/octet-stream".
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velmar::api {

std::string contentTypeFor(std::string_view name, std::string_view content);

// The type sniffed from the first 512 bytes of content alone.
std::string sniffContentType(std::string_view content);

}  // namespace velmar::api
