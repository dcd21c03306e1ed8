// Joining errors: one error that reports several failures of one operation at once (a step that
// failed and the undoing that failed after it).
//
// Thread-safety: pure functions.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>

#include "internal/base/error.h"

namespace velmar::base {

// The errors' texts separated by line breaks, keeping the identity (Is, As) of the first; nothing
// for an empty list.
std::optional<Error> JoinErrors(std::span<const Error> errors);
std::optional<Error> JoinErrors(std::initializer_list<Error> errors);

}  // namespace velmar::base
