// Which compressed copies of a file a request accepts, from its Accept-Encoding (the server sends
// brotli where it may and has a copy, else gzip, else the file as it is). A coding is acceptable when the
// header names it with a quality above zero, or names "*" so and not the coding itself; names are
// compared without regard to case, "x-gzip" counts as gzip, and a quality that does not parse
// counts as 1. An absent or empty
// header accepts no coding here, although HTTP would allow one: a client that says nothing gets
// the bytes it would have got before compression existed.
//
// Thread-safety: a pure function.
#pragma once

#include <string_view>

namespace velmar::api {

struct AcceptedEncodings {
  bool Brotli = false;
  bool Gzip = false;

  bool operator==(const AcceptedEncodings&) const = default;
};

AcceptedEncodings acceptedContentEncodings(std::string_view accept_encoding);

}  // namespace velmar::api
