/*
 * Turns one part of a multipart form into a trimmed string, gathered in chunks of up to 1024
 * bytes, and cuts a client's file name down to what follows its last separator.
 */
#include "internal/api/social/form_field.h"

#include <array>

#include "internal/base/text.h"
#include "internal/httpserver/multipart_reader.h"

namespace velmar::social {

namespace {

constexpr size_t kMaxFieldBytes = 4096;

}  // namespace

std::optional<std::string> readFormField(httpserver::MultipartReader& form) {
  std::string value;
  std::array<char, 1024> buffer{};
  while (true) {
    auto n = form.ReadPart(buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    value.append(buffer.data(), *n);
    // Counted before trimming, so 4090 letters followed by ten spaces are refused.
    if (value.size() > kMaxFieldBytes) return std::nullopt;
  }
  return std::string(base::TrimSpace(value));
}

std::string clientFileBaseName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace velmar::social
