/*
 * Adapts the state store to the diagnostics' checker: the returned function owns its share of the
 * store, translates the scopes, and answers under the keys of the asked scopes.
 */
#include "internal/assembly/observability_scopes.h"

#include <vector>

namespace velmar::assembly {

observability::ScopeChecker ObservabilityScopeChecker(std::shared_ptr<store::ObservabilityStore> scopes) {
  return [scopes = std::move(scopes)](
             const base::Context& ctx,
             const std::vector<observability::Scope>& asked) -> base::Result<std::map<std::string, bool>> {
    if (!scopes) return base::Fail("状态存储不支持诊断范围检查");
    std::vector<store::ObservabilityScope> converted;
    converted.reserve(asked.size());
    for (const observability::Scope& scope : asked) {
      converted.push_back(
          {.RunID = scope.RunID, .TurnID = scope.TurnID, .ConversationID = scope.ConversationID});
    }
    VELMAR_ASSIGN_OR_RETURN(auto answered, scopes->CheckObservabilityScopes(ctx, converted));
    std::map<std::string, bool> out;
    // converted[i] was built from asked[i], so the index pairs the store's key with the caller's.
    // Duplicate scopes share one entry.
    for (size_t i = 0; i < asked.size(); ++i) {
      auto found = answered.find(converted[i].Key());
      out[asked[i].Key()] = found != answered.end() && found->second;
    }
    return out;
  };
}

}  // namespace velmar::assembly
