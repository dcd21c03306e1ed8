/*
 * Splits, resolves and escapes URL text. ParseURL works by string cutting alone, peeling off
 * fragment, scheme, query and authority in that order and leaving the rest as the path; Hostname
 * and Port later split the stored host on demand. ResolveReference leaves parsing to libcurl's URL
 * API instead, so the two can disagree on what is valid. FormEncode builds on QueryEscape, while
 * PathSegmentEscape has rules of its own.
 */
#include "internal/httpclient/url.h"


#include <algorithm>
#include <memory>

#include "internal/base/text.h"
#include "internal/httpclient/curl_library.h"

namespace velmar::httpclient {

const base::Error kErrControlCharacter =
    base::Error::Sentinel("net/url: invalid control character in URL", base::ErrorKind::kInvalidArgument);

namespace {

base::Error ParseError(std::string_view text, std::string_view reason) {
  return base::Error::New("parse " + base::Quote(text) + ": " + std::string(reason));
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits host[:port]; the port must be empty or digits.
base::Status CheckHost(std::string_view whole, std::string_view host) {
  std::string_view port;
  // Brackets are handled first because the address inside them has colons of its own, which a
  // search for the last colon could take for the port's.
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return base::Fail(ParseError(whole, "missing ']' in host"));
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':')
        return base::Fail(ParseError(whole, "invalid port \"" + std::string(rest) + "\" after host"));
      port = rest.substr(1);
    }
  } else {
    const size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) port = host.substr(colon + 1);
  }
  // An absent or empty port skips this loop, so "host" and "host:" both pass. Only digits are
  // checked, not the range: 99999 passes.
  for (char c : port) {
    if (!IsDigit(c))
      return base::Fail(ParseError(whole, "invalid port \":" + std::string(port) + "\" after host"));
  }
  return base::Ok();
}

}  // namespace

std::string URL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    // For "[::1]:8080" the bracket closes at index 4, so 3 characters from index 1 give "::1".
    // Without a closing bracket everything after "[" is returned.
    return std::string(h.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  const size_t colon = h.rfind(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

std::string URL::Port() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close == std::string_view::npos || close + 1 >= h.size() || h[close + 1] != ':') return "";
    return std::string(h.substr(close + 2));
  }
  const size_t colon = h.rfind(':');
  return colon == std::string_view::npos ? "" : std::string(h.substr(colon + 1));
}

base::Status CheckControlCharacters(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return base::Fail(kErrControlCharacter);
  }
  return base::Ok();
}

base::Result<URL> ParseURL(std::string_view text) {
  // The caller gets a new error in the "parse ..." form that borrows the sentinel's text, not the
  // sentinel itself.
  if (!CheckControlCharacters(text)) return base::Fail(ParseError(text, kErrControlCharacter.Text()));
  URL u;
  std::string_view rest = text;
  // The fragment goes first because "?", "/" and ":" have no special meaning after "#": "/a#b?c"
  // has the fragment "b?c" and no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // Scheme: a letter, then letters, digits, "+", "-", "."; ended by ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Fail(ParseError(text, "missing protocol scheme"));
      u.scheme = base::ToLowerASCII(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    // The first character that cannot belong to a scheme ends the scan: "a/b:c" stops at "/" and
    // has none. Text that runs out before a ":" has none either.
    break;
  }
  // Cutting the query before looking at the path keeps its delimiters out of the checks below:
  // "p?u=a:b" is the path "p", not a segment with a colon.
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with('/')) {
    // "localhost:3128" returns here with the opaque part "3128" and neither host nor path.
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    // Without a slash the whole rest is the first segment. A colon in a later segment is accepted,
    // as in "a/b:c".
    const size_t slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) {
      return base::Fail(ParseError(text, "first path segment in URL cannot contain colon"));
    }
  }
  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    const size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    // The last "@" separates, so "u@v@h" gives the user info "u@v" and the host "h".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.user_info = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    // The user info must be gone by now, or the colon in "user:pw@proxy" would be taken for the
    // start of a port.
    VELMAR_TRY(CheckHost(text, authority));
    u.host = std::string(authority);
  }
  u.path = std::string(rest);
  return u;
}

base::Result<std::string> ResolveReference(std::string_view base, std::string_view reference) {
  VELMAR_ASSIGN_OR_RETURN(const CurlLibrary* curl, LoadCurl());
  // The smart pointer hands the handle to curl_url_cleanup on every return below.
  std::unique_ptr<CURLU, decltype(curl->curl_url_cleanup)> u(curl->curl_url(), curl->curl_url_cleanup);
  if (u == nullptr) return base::Fail(ParseError(reference, "out of memory"));
  // Spaces and non-ASCII bytes are escaped as a browser would; everything else must already be a URL.
  constexpr unsigned kFlags = CURLU_URLENCODE;
  // libcurl reads NUL-terminated strings, which a string_view does not promise, hence the copies.
  const std::string base_text(base), reference_text(reference);
  if (!base_text.empty()) {
    if (CURLUcode rc = curl->curl_url_set(u.get(), CURLUPART_URL, base_text.c_str(), kFlags); rc != CURLUE_OK)
      return base::Fail(ParseError(base, curl->curl_url_strerror(rc)));
  }
  // Setting a URL on a handle that already holds one makes libcurl resolve it against that one, so
  // the base has to be set first. With an empty base the handle holds nothing and a relative
  // reference fails here.
  if (CURLUcode rc = curl->curl_url_set(u.get(), CURLUPART_URL, reference_text.c_str(), kFlags); rc != CURLUE_OK)
    return base::Fail(ParseError(reference, curl->curl_url_strerror(rc)));
  char* out = nullptr;
  if (CURLUcode rc = curl->curl_url_get(u.get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK)
    return base::Fail(ParseError(reference, curl->curl_url_strerror(rc)));
  // The text from curl_url_get belongs to the caller and must go back through curl_free, so it is
  // copied first.
  std::string resolved(out);
  curl->curl_free(out);
  return resolved;
}

std::string CleanBaseURL(std::string_view text, std::string_view fallback) {
  // Whitespace goes first, since a trailing space would hide the slashes from the loop. " / "
  // becomes "/", then nothing, and yields the fallback.
  text = base::TrimSpace(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text.empty() ? fallback : text);
}

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The unsigned value keeps c >> 4 within 0 to 15; a negative char would index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PathSegmentEscape(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Also true for an empty segment, but then the loop does not run and the result is empty. ".."
  // becomes "%2E%2E", while "a..b" stays as it is.
  const bool dots_only = segment.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  for (unsigned char c : segment) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '~';
    if (unreserved && !dots_only) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  return out;
}

std::string FormEncode(std::vector<std::pair<std::string, std::string>> fields) {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : fields) {
    // Each field appends at least "=", so out is empty only before the first one, even when keys
    // and values are empty.
    if (!out.empty()) out += '&';
    out += QueryEscape(k);
    out += '=';
    out += QueryEscape(v);
  }
  return out;
}

}  // namespace velmar::httpclient
