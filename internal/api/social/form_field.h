// The small rules the social upload endpoints share when they walk a multipart form.
// Thread-safety: pure functions of what they are given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::httpserver {
class MultipartReader;
}  // namespace velmar::httpserver

namespace velmar::social {

// The current part as a text field, trimmed; nothing when it is longer than 4096 bytes or cannot
// be read.
std::optional<std::string> readFormField(httpserver::MultipartReader& form);

// The last element of a client's file name, whichever separator its system uses.
std::string clientFileBaseName(std::string_view name);

}  // namespace velmar::social
