#include "internal/api/query_int.h"

#include <charconv>
#include <string>

namespace velmar::api {

std::optional<int64_t> parseDecimalInt64(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a "-" but no "+"; a "+" followed by another sign is no number.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return std::nullopt;
  }
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

int64_t queryInt64(const httpserver::Request& r, std::string_view name) {
  return parseDecimalInt64(r.Query(name)).value_or(0);
}

}  // namespace velmar::api
