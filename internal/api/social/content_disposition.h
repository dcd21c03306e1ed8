// The Content-Disposition of a served attachment: "inline" or "attachment" with the file name as
// a MIME parameter, written the way Go's mime.FormatMediaType writes it: bare when the name is a
// token, quoted (with \ before " and \) when it is other printable ASCII, and in the RFC 2231
// extended form (filename*=utf-8''%XX...) when it holds anything else. An empty name leaves the
// parameter out.
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace velmar::social {

std::string contentDisposition(std::string_view disposition, std::string_view file_name);

}  // namespace velmar::social
