/*
 * Splits the header at commas and each element into a name and a quality. Each coding stays unset
 * until an element names it, and "*" fills the gaps after the whole header is read, so it may
 * stand before or after the names.
 */
#include "internal/api/content_encoding.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "internal/base/text.h"

namespace velmar::api {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The quality of one element's parameters (";q=0.5"); 1 when it has none or it does not parse.
double quality(std::string_view params) {
  for (size_t start = 0; start < params.size();) {
    // With no further semicolon, npos is cut to the size; start then passes the end and the loop
    // stops.
    const size_t semicolon = std::min(params.find(';', start), params.size());
    const std::string_view param = trimmed(params.substr(start, semicolon - start));
    start = semicolon + 1;
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') continue;
    double q = 1;
    const std::string_view value = trimmed(param.substr(2));
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
    // The first q parameter decides. The number must fill the whole value, so "0.5x" counts as 1.
    return ec == std::errc() && end == value.data() + value.size() ? q : 1;
  }
  return 1;
}

}  // namespace

AcceptedEncodings acceptedContentEncodings(std::string_view accept_encoding) {
  // A coding named in the header is decided by its own element, the others by "*".
  std::optional<bool> brotli, gzip, any;
  for (size_t start = 0; start < accept_encoding.size();) {
    const size_t comma = std::min(accept_encoding.find(',', start), accept_encoding.size());
    const std::string_view element = accept_encoding.substr(start, comma - start);
    start = comma + 1;
    const size_t semicolon = std::min(element.find(';'), element.size());
    const std::string coding = base::ToLowerASCII(trimmed(element.substr(0, semicolon)));
    const bool acceptable = quality(element.substr(semicolon)) > 0;
    // A later element for the same coding overwrites the earlier one: "br, br;q=0" refuses brotli.
    if (coding == "br") brotli = acceptable;
    if (coding == "gzip" || coding == "x-gzip") gzip = acceptable;
    if (coding == "*") any = acceptable;
  }
  // For "gzip;q=0, *;q=0.5" gzip keeps its own false and brotli, still unset, takes true from "*".
  return {.Brotli = brotli.value_or(any.value_or(false)), .Gzip = gzip.value_or(any.value_or(false))};
}

}  // namespace velmar::api
