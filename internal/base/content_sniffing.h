// The media type of content told by its first bytes alone, for content that comes without a
// trustworthy name or type (served files without a known extension, online attachments, proxied
// answers): markup, common image, font and document signatures, plain text, else
// "application/octet-stream".
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velmar::base {

// The type sniffed from the first 512 bytes of content.
std::string SniffContentType(std::string_view content);

}  // namespace velmar::base
