// The store view of context compactions (context_compactions.cpp).
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/context_compaction.h"

namespace velmar::store {

class ContextCompactionStore {
 public:
  virtual ~ContextCompactionStore() = default;

  // The compaction of that conversation and agent; ErrNotFound when there is none (the conversation
  // itself is not looked up).
  virtual base::Result<domain::AgentContextCompaction> GetAgentContextCompaction(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id) = 0;
  // Inserts the compaction, or replaces the one of the same conversation and agent. ErrNotFound,
  // with nothing written, when its conversation does not exist.
  virtual base::Status UpsertAgentContextCompaction(const base::Context& ctx,
                                                    const domain::AgentContextCompaction& compaction) = 0;

 protected:
  ContextCompactionStore() = default;
  ContextCompactionStore(const ContextCompactionStore&) = default;
  ContextCompactionStore& operator=(const ContextCompactionStore&) = default;
};

}  // namespace velmar::store
