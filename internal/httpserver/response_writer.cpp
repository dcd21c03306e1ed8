#include "internal/httpserver/response_writer.h"

#include <string>

#include "internal/httpserver/url.h"

namespace velmar::httpserver {

const base::Error kErrHijackUnsupported = base::Error::Sentinel("response writer does not support hijacking");
const base::Error kErrHijacked = base::Error::Sentinel("http: connection has been hijacked");
const base::Error kErrBodyNotAllowed =
    base::Error::Sentinel("http: request method or response status code does not allow body");

namespace {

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

std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 507:
      return "Insufficient Storage";
    default:
      return "";
  }
}

void WritePlainError(ResponseWriter& w, int status, std::string_view text) {
  Header& h = w.Headers();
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
      url = old.substr(0, old.rfind('/') + 1) + url;
    }
    std::string query;
    if (size_t q = url.find('?'); q != std::string::npos) {
      query = url.substr(q);
      url.resize(q);
    }
    url = CleanPath(url) + query;
  }
  Header& h = w.Headers();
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
