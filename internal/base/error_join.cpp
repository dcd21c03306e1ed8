/*
 * Folds several errors into one whose text lists them all but whose cause chain runs through the
 * first alone.
 */
#include "internal/base/error_join.h"

#include <string>

namespace velmar::base {

std::optional<Error> JoinErrors(std::span<const Error> errors) {
  if (errors.empty()) return std::nullopt;
  // A lone error comes back as itself, with no extra node around it.
  if (errors.size() == 1) return errors.front();
  std::string text = errors.front().Text();
  for (const Error& err : errors.subspan(1)) text += "\n" + err.Text();
  return Error::WrapWithText(std::move(text), errors.front());
}

std::optional<Error> JoinErrors(std::initializer_list<Error> errors) {
  return JoinErrors(std::span<const Error>(errors.begin(), errors.size()));
}

}  // namespace velmar::base
