// URL: the parts of an absolute or relative URL, split the way the Go-style code that configures
// providers expects ("http://127.0.0.1:11434/v1" has host "127.0.0.1:11434" and path "/v1";
// "localhost:3128" has the scheme "localhost" and no host at all).
//
// ParseURL is deliberately lenient about what it accepts, like the reference behaviour our settings
// were written for: it only fails on control characters, a scheme that starts with ':', a colon in
// the first segment of a scheme-less path, a malformed IPv6 literal and a port that is not a number.
// Error texts read `parse "TEXT": REASON`. Nothing is unescaped: every part stays as written.
//
// ResolveReference is the strict counterpart, for addresses a request is about to be sent to: it
// resolves a reference (a redirect's Location) against a base and gives the absolute URL exactly as
// the client will send it.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// "net/url: invalid control character in URL"; invalid argument. A URL holding a byte below 0x20
// or DEL: ParseURL refuses it (in its own error form), and the client never sends it, since curl
// would take a NUL for the end of the URL and ask for what comes before it.
extern const base::Error kErrControlCharacter;
// kErrControlCharacter when text holds such a byte.
base::Status CheckControlCharacters(std::string_view text);

// The absolute URL that reference names, relative to base (RFC 3986; an empty base: reference must
// be absolute), in the normalised form the client sends: the scheme in lower case (the host as
// written), the path cleaned of "." and ".." segments, spaces and non-ASCII bytes percent-encoded.
// Fails with `parse "REFERENCE": REASON` for a malformed address or a scheme the client does not
// know.
base::Result<std::string> ResolveReference(std::string_view base, std::string_view reference);

// A base address as configured (an environment value, a setting): trimmed and without trailing
// "/"; fallback when that leaves nothing.
std::string CleanBaseURL(std::string_view text, std::string_view fallback);

// A query value: letters, digits and "-_.~" stay, a space becomes "+", every other byte %XX
// (upper-case hex).
std::string QueryEscape(std::string_view text);
// One path segment: letters, digits and "-_.~" stay, every other byte %XX (upper-case hex), and a
// segment of dots only is escaped whole, so that an ID placed in a path ("a/b", "..", "x?y") stays
// inside its one segment.
std::string PathSegmentEscape(std::string_view segment);
// "k1=v1&k2=v2" with the keys in ascending byte order (a stable sort: equal keys keep their order),
// keys and values escaped with QueryEscape.
std::string FormEncode(std::vector<std::pair<std::string, std::string>> fields);

}  // namespace velmar::httpclient
