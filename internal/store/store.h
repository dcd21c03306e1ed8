// The persistence contracts of the system's working state.
//
// `Store` is the one interface through which every service reads and writes conversations,
// messages, turns, runs, events, employees and the work records of the other subsystems. Each
// record family adds its operations to `Store` in a section of its own below (with its
// implementation in its own SQLiteStore file); side interfaces such as `ObservabilityStore` group
// operations that only one neighbour asks for, and the same store value meets all of them.
//
// Conventions shared by every operation (unless its comment says otherwise):
// - The context comes first; an operation returns the context's error before its first statement
//   when the context has already ended.
// - A missing record is ErrNotFound (errors.h); an update or delete that matches no row is too.
//   Other database errors, constraint violations included, come back with SQLite's text.
// - Writes of more than one statement are one transaction, rolled back on every failure.
//
// Thread-safety: every operation may be called from any thread at any time; the implementation
// serialises them over its one database connection.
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
  std::string Key() const;
  bool operator==(const ObservabilityScope&) const = default;
};

// One queued request to purge the diagnostics of a removed scope: ID is the outbox row's ID.
struct ObservabilityCleanup {
  domain::ID ID;
  ObservabilityScope Scope;
  bool operator==(const ObservabilityCleanup&) const = default;
};

// ---- The persistence interface ----

class Store {
 public:
  virtual ~Store() = default;

  // Closes the database and returns its error. Closing an already closed store, or one that never
  // opened a database, succeeds and does nothing. Operations after it fail.
  virtual base::Status Close() = 0;

 protected:
  Store() = default;
  Store(const Store&) = default;
  Store& operator=(const Store&) = default;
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
