/*
 * Parks each run that asks for consent on a one-decision channel and lets a user's answer,
 * arriving on another thread, wake it. Decide stores the record, publishes a slot in pending_ and
 * waits; ResolveRecord updates the record, removes the slot and sends the decision. A slot is
 * removed under mu_, by the answer or by cancelAbandoned, so whichever gets there first settles
 * the request. The store is optional and may be attached while runs are waiting.
 */
#include "internal/permissions/service.h"

#include <optional>
#include <set>
#include <utility>

#include "internal/domain/id.h"
#include "internal/store/errors.h"

namespace velmar::permissions {
namespace {

domain::PermissionRecord pendingRecord(const domain::PermissionRequest& request) {
  return {.Request = request, .Status = std::string(domain::kPermissionPending)};
}

// Changes just the record in memory; the callers write it back to the store.
void markCancelled(domain::PermissionRecord& record, std::string_view reason, base::Time at) {
  record.Status = std::string(domain::kPermissionCancelled);
  record.Reason = std::string(reason);
  record.ResolvedAt = at.UTC();
}

}  // namespace

const base::Error ErrAlreadyHandled =
    base::Error::Sentinel("权限申请已经处理", base::ErrorKind::kFailedPrecondition);

base::Result<domain::PermissionDecision> InteractiveService::Decide(const base::Context& ctx,
                                                                    const domain::PermissionRequest& request) {
  // The request is const, so the missing ID and time are filled in on a copy. Its ID then ties
  // together the stored record, the slot and the cleanup after the wait.
  domain::PermissionRequest copy = request;
  if (copy.ID.empty()) copy.ID = domain::NewID("perm");
  if (copy.CreatedAt.IsZero()) copy.CreatedAt = clock_->Now().UTC();
  // Room for one decision lets an answer be left here even before Receive starts waiting. Shared
  // ownership keeps the channel alive after either side has dropped the slot.
  auto result = std::make_shared<base::Channel<domain::PermissionDecision>>(1);
  {
    // Record and slot are made under one lock, so no answer can come between them. If the store
    // refuses the record, the function returns before a slot exists.
    std::lock_guard lock(mu_);
    if (records_ != nullptr) VELMAR_TRY(records_->CreatePermissionRecord(ctx, pendingRecord(copy)));
    pending_.insert_or_assign(copy.ID, WaitingSlot{.request = copy, .result = result});
  }

  // Waits without mu_, since ResolveRecord needs that lock to answer.
  std::optional<domain::PermissionDecision> decision = result->Receive(ctx);
  // Must run on both outcomes. After an answer it finds nothing, because ResolveRecord erases the
  // slot before it sends.
  cancelAbandoned(copy.ID);
  if (decision) return *decision;
  return base::Fail(ctx.Err().value_or(base::Error::New("permission wait ended")));
}

// Drops the waiting slot the answer did not take, and marks its stored record "cancelled" unless an
// answer was stored first. A run that has ended still leaves a final record, so the store calls
// never end with the run's context.
void InteractiveService::cancelAbandoned(std::string_view id) {
  store::PermissionRecordStore* records = nullptr;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // With the slot gone, a later ResolveRecord can no longer approve this request, so the store
    // calls below can run without the lock.
    pending_.erase(it);
    records = records_;
  }
  if (records == nullptr) return;
  const base::Context background = base::Context::Background();
  auto stored = records->GetPermissionRecord(background, id);
  // A record that cannot be read, or that already has a final status, is left as it is.
  if (!stored || stored->Status != domain::kPermissionPending) return;
  markCancelled(*stored, kReasonRunEnded, clock_->Now());
  (void)records->UpdatePermissionRecord(background, *stored);
}

void InteractiveService::AttachStore(store::PermissionRecordStore* records) {
  if (records == nullptr) return;
  std::vector<domain::PermissionRequest> waiting;
  {
    std::lock_guard lock(mu_);
    records_ = records;
    // Copies the requests so that the store work below does not hold mu_.
    for (const auto& [id, slot] : pending_) waiting.push_back(slot.request);
  }
  const base::Context background = base::Context::Background();
  std::set<std::string, std::less<>> waiting_ids;
  for (const auto& request : waiting) waiting_ids.insert(request.ID);
  if (auto stale = records->ListPermissionRecords(background, domain::kPermissionStatePending)) {
    for (domain::PermissionRecord& record : *stale) {
      // A request this process still waits for may already have a pending record; cancelling it
      // would shut out its answer.
      if (waiting_ids.contains(record.Request.ID)) continue;
      markCancelled(record, kReasonRestarted, clock_->Now());
      (void)records->UpdatePermissionRecord(background, record);
    }
  }
  for (const auto& request : waiting) {
    // Creates a record just where the lookup finds none, so an existing one is not created twice.
    if (records->GetPermissionRecord(background, request.ID)) continue;
    (void)records->CreatePermissionRecord(background, pendingRecord(request));
  }
}

std::vector<Pending> InteractiveService::List() const {
  std::lock_guard lock(mu_);
  std::vector<Pending> list;
  list.reserve(pending_.size());
  for (const auto& [id, slot] : pending_) list.push_back({.Request = slot.request});
  return list;
}

base::Result<std::vector<domain::PermissionRecord>> InteractiveService::Records(const base::Context& ctx,
                                                                               std::string_view state) const {
  std::vector<domain::PermissionRecord> list;
  store::PermissionRecordStore* records = nullptr;
  {
    std::lock_guard lock(mu_);
    records = records_;
    // Without a store, answered requests leave no trace, so any state except "handled" yields the
    // waiting ones.
    if (records == nullptr && state != domain::kPermissionStateHandled) {
      for (const auto& [id, slot] : pending_) list.push_back(pendingRecord(slot.request));
    }
  }
  if (records != nullptr) return records->ListPermissionRecords(ctx, state);
  return list;
}

base::Result<domain::PermissionRecord> InteractiveService::ResolveRecord(const base::Context& ctx,
                                                                         std::string_view id, bool allowed,
                                                                         std::string_view reason,
                                                                         std::string_view scope) {
  std::unique_lock lock(mu_);
  auto it = pending_.find(id);
  // No run waits under this ID. With a store, a finished record gives ErrAlreadyHandled; without
  // one, an answered request cannot be told from an unknown one, and both give ErrNotFound.
  if (it == pending_.end()) {
    store::PermissionRecordStore* records = records_;
    lock.unlock();
    if (records == nullptr) return base::Fail(store::ErrNotFound);
    VELMAR_ASSIGN_OR_RETURN(domain::PermissionRecord stored, records->GetPermissionRecord(ctx, id));
    // A pending record that no run of this process waits for cannot be answered.
    if (stored.Status == domain::kPermissionPending) return base::Fail(store::ErrNotFound);
    return base::Fail(ErrAlreadyHandled);
  }

  domain::PermissionRecord record = pendingRecord(it->second.request);
  if (records_ != nullptr) {
    // The stored record replaces the one built from memory, so the update below starts from what
    // the store holds.
    VELMAR_ASSIGN_OR_RETURN(record, records_->GetPermissionRecord(ctx, id));
    if (record.Status != domain::kPermissionPending) return base::Fail(ErrAlreadyHandled);
  }
  domain::PermissionDecision decision{.Allowed = allowed, .Reason = std::string(reason), .Scope = std::string(scope)};
  if (allowed) {
    // The default applies to approvals alone. A rejection with scope "run" passes "run" on to the
    // waiting run but leaves GrantedScope untouched.
    if (decision.Scope.empty()) decision.Scope = std::string(domain::kPermissionScopeOnce);
    record.Status = std::string(domain::kPermissionApproved);
    record.GrantedScope = decision.Scope;
  } else {
    record.Status = std::string(domain::kPermissionRejected);
  }
  record.Reason = decision.Reason;
  record.ResolvedAt = clock_->Now().UTC();
  // Stored before the slot is erased: if the update fails, the slot is still there and the user
  // can answer again.
  if (records_ != nullptr) VELMAR_TRY(records_->UpdatePermissionRecord(ctx, record));

  // Takes its own reference to the channel first, since erasing the slot destroys the one held
  // there.
  auto result = it->second.result;
  pending_.erase(it);
  lock.unlock();
  result->TrySend(std::move(decision));
  return record;
}

bool InteractiveService::Resolve(std::string_view id, bool allowed, std::string_view reason, std::string_view scope) {
  return ResolveRecord(base::Context::Background(), id, allowed, reason, scope).has_value();
}

}  // namespace velmar::permissions
