// URL: the parts of an absolute or relative URL, split the way the Go-style code that configures
// providers expects ("http://127.0.0.1:11434/v1" has host "127.0.0.1:11434" and path "/v1";
// "localhost:3128" has the scheme "localhost" and no host at all).
//
// ParseURL is deliberately lenient about what it accepts, like the reference behaviour our settings
// were written for: it only fails on control characters, a scheme that starts with ':', a colon in
// the first segment of a scheme-less path, a malformed IPv6 literal and a port that is not a number.
// Error texts read `parse "TEXT": REASON`. Nothing is unescaped: every part stays as written.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::httpclient {

struct URL {
  std::string scheme;     // lower-cased; "" for a relative reference
  std::string opaque;     // what follows "scheme:" when it does not start with "/" ("mailto:x")
  std::string user_info;  // before "@" in the authority, as written
  std::string host;       // host and port as written ("[::1]:8080"); "" when there is no authority
  std::string path;       // as written, still escaped
  std::string raw_query;  // without "?"
  std::string fragment;   // without "#"

  // The host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port text after the host, or "".
  std::string Port() const;
};

base::Result<URL> ParseURL(std::string_view text);

}  // namespace velmar::httpclient
