/*
 * Provides the writer's error sentinels and the ready-made plain-text, 404 and redirect answers.
 * The helpers follow the order a ResponseWriter needs: header fields first, then the status, then
 * the body. A failed body write is ignored, as the helpers return nothing.
 */
#include "internal/httpserver/response_writer.h"

#include <string>

#include "internal/httpserver/url.h"

namespace velmar::httpserver {

const base::Error kErrHijackUnsupported =
    base::Error::Sentinel("response writer does not support hijacking", base::ErrorKind::kInternal);
const base::Error kErrHijacked =
    base::Error::Sentinel("http: connection has been hijacked", base::ErrorKind::kFailedPrecondition);
const base::Error kErrBodyNotAllowed = base::Error::Sentinel(
    "http: request method or response status code does not allow body", base::ErrorKind::kFailedPrecondition);

namespace {

// Both quote characters are escaped as well, so the result can stand inside the quoted href that
// Redirect writes.
std::string HTMLEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Works byte by byte, so "é" in UTF-8 (C3 A9) becomes "%C3%A9". ASCII, including an existing "%",
// passes unchanged. The unsigned char matters: a signed one could never reach 0x80.
std::string HexEscapeNonASCII(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace


void WritePlainError(ResponseWriter& w, int status, std::string_view text) {
  Header& h = w.Headers();
  // A length declared earlier for another body would make the Write below fail once it passed that
  // length.
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  (void)w.Write(body);
}

void WriteNotFound(ResponseWriter& w) { WritePlainError(w, 404, "404 page not found"); }

void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status) {
  std::string url(location);
  bool has_scheme = url.find("://") != std::string::npos && url.find("://") < url.find_first_of("/?#");
  if (!has_scheme && !(url.size() >= 2 && url[0] == '/' && url[1] == '/')) {
    if (url.empty() || url[0] != '/') {
      std::string old = r.Path().empty() ? "/" : r.Path();
      // From "/a/b", location "c" gives "/a/" + "c". Without a slash, npos + 1 is 0 and nothing is
      // taken from the old path.
      url = old.substr(0, old.rfind('/') + 1) + url;
    }
    std::string query;
    // The query is set aside so that CleanPath does not touch dots or double slashes in it.
    if (size_t q = url.find('?'); q != std::string::npos) {
      query = url.substr(q);
      url.resize(q);
    }
    url = CleanPath(url) + query;
  }
  Header& h = w.Headers();
  // Must be read before the Set below, because it also decides whether a body is written.
  bool had_content_type = h.Has("Content-Type");
  h.Set("Location", HexEscapeNonASCII(url));
  if (!had_content_type && (r.Method() == "GET" || r.Method() == "HEAD")) {
    h.Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
  if (!had_content_type && r.Method() == "GET") {
    (void)w.Write("<a href=\"" + HTMLEscape(url) + "\">" + std::string(StatusText(status)) + "</a>.\n\n");
  }
}

}  // namespace velmar::httpserver
