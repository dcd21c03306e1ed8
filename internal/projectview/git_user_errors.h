// The messages the chairman sees when a push or a commit fails, chosen from git's own output (which
// is never shown): the output is lower-cased and the first rule whose phrase occurs decides. Each is
// failed precondition: what the repository's state does not allow.
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "internal/base/error.h"

namespace velmar::projectview {

// Authentication, a remote with newer commits, no connection, no such repository, else a general
// message.
base::Error gitPushUserError(std::string_view output);
// No committer identity, nothing to commit, else a message pointing at the configuration or hooks.
base::Error gitCommitUserError(std::string_view output);

}  // namespace velmar::projectview
