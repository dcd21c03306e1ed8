// The workspace folders the chairman can choose from when giving a team (or the office) its
// folder: the server's own working folder first, then every distinct workspace folder of the
// stored conversations.
//
// Errors: the working folder cannot be found ("getwd: no such file or directory"), or the store's
// error when the conversations cannot be listed; either unchanged.
// Thread-safety: ListOptions may run on many threads at once.
#pragma once

#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/store/conversation_store.h"

namespace velmar::workspaces {

// One choice; the label shown is the path itself.
struct Option {
  std::string Path;
  std::string Label;
};

// The working folder made absolute, then in the store's order (most recently updated first) each
// conversation's workspace path, trimmed, leaving out blank ones and any text already listed: the
// comparison is exact, so paths that differ in letter case or by a trailing "/" are two choices.
// Only a conversation's main workspace counts, not its further project folders.
base::Result<std::vector<Option>> ListOptions(const base::Context& ctx, store::ConversationStore& store);

}  // namespace velmar::workspaces
