// The store view of the diagnostics clean-up: the scopes of removed records and the outbox of
// their clean-up requests (observability_scopes.cpp).
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/id.h"

namespace velmar::store {

// ---- Records of the observability clean-up ----

// The run, turn and conversation a piece of diagnostics belongs to; any of them may be empty.
// An in-process record with no JSON form.
struct ObservabilityScope {
  domain::ID RunID;
  domain::ID TurnID;
  domain::ID ConversationID;

  // RunID, NUL, TurnID, NUL, ConversationID: unique per scope, since IDs hold no NUL.
  std::string Key() const {
    std::string key;
    key.reserve(RunID.size() + TurnID.size() + ConversationID.size() + 2);
    key.append(RunID).push_back('\0');
    key.append(TurnID).push_back('\0');
    key.append(ConversationID);
    return key;
  }
  bool operator==(const ObservabilityScope&) const = default;
};

// One queued request to purge the diagnostics of a removed scope: ID is the outbox row's ID.
struct ObservabilityCleanup {
  domain::ID ID;
  ObservabilityScope Scope;
  bool operator==(const ObservabilityCleanup&) const = default;
};

// ---- Side interface of the diagnostics clean-up ----
//
// The deletions of the store (a conversation, a rewritten cancelled turn) queue what they removed in
// an outbox inside their own transactions, so a request exists exactly when its deletion committed.
// One drain task lists the outbox, purges each scope's diagnostics and acknowledges it; a row stays
// until acknowledged.
class ObservabilityStore {
 public:
  virtual ~ObservabilityStore() = default;

  // For each scope, under its Key, whether every non-empty ID it names still exists (a scope with
  // three empty IDs exists). Runs at most one query per 400 distinct IDs per table. A lookup error
  // is returned and no map.
  virtual base::Result<std::unordered_map<std::string, bool>> CheckObservabilityScopes(
      const base::Context& ctx, std::span<const ObservabilityScope> scopes) = 0;

  // Up to limit queued requests, oldest first (then by ID). A limit outside 1..200 means 100.
  virtual base::Result<std::vector<ObservabilityCleanup>> ListObservabilityCleanup(const base::Context& ctx,
                                                                                   int limit) = 0;

  // Removes one queued request. Removing one that is not there succeeds.
  virtual base::Status AckObservabilityCleanup(const base::Context& ctx, std::string_view id) = 0;

 protected:
  ObservabilityStore() = default;
  ObservabilityStore(const ObservabilityStore&) = default;
  ObservabilityStore& operator=(const ObservabilityStore&) = default;
};

}  // namespace velmar::store
