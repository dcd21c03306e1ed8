/*
 * Percent-decodes URL text, cleans paths lexically and splits queries into pairs, with no shared
 * state. PathUnescape and QueryUnescape differ just in how their common decoder treats '+'.
 * CleanPath roots its input, has CleanRooted rebuild it element by element and then puts a
 * trailing slash back. ParseQuery splits at '&' and '=' before it decodes, so an escaped %26 or
 * %3D stays part of a name or value.
 */
#include "internal/httpserver/url.h"

namespace velmar::httpserver {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Result<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A missing digit counts as -1, like a wrong one, so a text that ends inside an escape fails
      // without a read past its end. "%2F" gives 2 * 16 + 15 = 47, which is '/'.
      int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        std::string_view bad = text.substr(i, 3);
        return base::Fail("invalid URL escape \"" + std::string(bad) + "\"");
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Lexical clean of a rooted path (the input starts with '/'); the result has no trailing slash
// unless it is the root.
std::string CleanRooted(std::string_view p) {
  std::string out = "/";
  size_t r = 1;
  const size_t n = p.size();
  while (r < n) {
    if (p[r] == '/') {
      ++r;
    } else if (p[r] == '.' && (r + 1 == n || p[r + 1] == '/')) {
      // Past this branch a '.' has a character after it, which makes the p[r + 1] of the next test
      // valid.
      ++r;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || p[r + 2] == '/')) {
      r += 2;
      // Drop the last element, never the root.
      size_t w = out.size();
      if (w > 1) {
        // With out "/a/b", w goes from 3 to the slash at 2 and the resize leaves "/a"; with "/a"
        // it stops at 1 and leaves "/".
        --w;
        while (w > 1 && out[w] != '/') --w;
        out.resize(w);
      }
    } else {
      if (out.size() != 1) out.push_back('/');
      while (r < n && p[r] != '/') out.push_back(p[r++]);
    }
  }
  return out;
}

}  // namespace

base::Result<std::string> PathUnescape(std::string_view text) { return Unescape(text, false); }

base::Result<std::string> QueryUnescape(std::string_view text) { return Unescape(text, true); }

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string rooted;
  if (path.front() != '/') {
    rooted = "/";
    rooted.append(path);
    // path now views rooted, which is why rooted is declared outside this block.
    path = rooted;
  }
  std::string cleaned = CleanRooted(path);
  if (path.back() == '/' && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw_query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw_query.empty()) {
    size_t amp = raw_query.find('&');
    std::string_view pair = raw_query.substr(0, amp);
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto k = QueryUnescape(key);
    auto v = QueryUnescape(value);
    if (!k || !v) continue;
    out.emplace_back(std::move(*k), std::move(*v));
  }
  return out;
}

}  // namespace velmar::httpserver
