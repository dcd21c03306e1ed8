// The user's approvals of agent tool calls: a run in "default" mode that needs consent hands its
// request to a Service and waits; the user answers through the permission endpoints.
//
// InteractiveService records each request as a pending permission record, keeps a waiting slot for
// it in memory and wakes the waiting run when the user answers (ResolveRecord), or gives up when the
// run's context ends. It owns the life of the stored records: their statuses, the cancellation of
// records whose run ended or whose process stopped, and the lists shown to the user.
//
// Ownership: a service made without arguments is usable and works from memory alone until
// AttachStore; the store is borrowed and must outlive the service, and so is the clock that stamps
// the requests and answers (SystemClock() unless one is given).
//
// Errors: ErrAlreadyHandled (the record is no longer pending), the store's ErrNotFound (no such
// record, or one no run in this process waits for), the store's own errors, and the context's error
// when a wait ends with its context. Callers compare them with base::Is.
//
// Thread-safety: every operation may be called from any thread; several runs, and several calls of
// one tool batch, may wait in Decide at once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/channel.h"
#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/domain/permission_record.h"
#include "internal/store/permission_record_store.h"

namespace velmar::permissions {

// "权限申请已经处理": the request was approved, rejected or cancelled already; kFailedPrecondition.
extern const base::Error ErrAlreadyHandled;

inline constexpr std::string_view kReasonRunEnded = "运行已结束，本次权限申请已失效";
inline constexpr std::string_view kReasonRestarted = "服务已重启，本次权限申请已失效";

// What the run engine sees of the approval service.
class Service {
 public:
  virtual ~Service() = default;
  // Blocks until the user answers the request or ctx ends; then the user's decision, or ctx's
  // error.
  virtual base::Result<domain::PermissionDecision> Decide(const base::Context& ctx,
                                                          const domain::PermissionRequest& request) = 0;

 protected:
  Service() = default;
  Service(const Service&) = default;
  Service& operator=(const Service&) = default;
};

// One request a run of this process waits on.
struct Pending {
  domain::PermissionRequest Request;
};

class InteractiveService final : public Service {
 public:
  explicit InteractiveService(const base::Clock& clock = base::SystemClock()) : clock_(&clock) {}

  // Records the request "pending" (a new "perm" ID and the current time when it has none), waits
  // for its answer, and marks a record still pending when the wait ends with ctx "cancelled".
  base::Result<domain::PermissionDecision> Decide(const base::Context& ctx,
                                                  const domain::PermissionRequest& request) override;

  // Gives the service its store: stored records left "pending" by an earlier process become
  // "cancelled", and the requests waiting now are stored. Nothing for a null store.
  void AttachStore(store::PermissionRecordStore* records);

  // The requests waiting in this process, in no fixed order.
  std::vector<Pending> List() const;

  // By state ("pending" or "handled"): the store's lists; without a store the waiting requests as
  // pending records, and nothing for "handled".
  base::Result<std::vector<domain::PermissionRecord>> Records(const base::Context& ctx, std::string_view state) const;

  // Answers a waiting request: "approved" (scope "once" when empty) or "rejected", with the reason;
  // the run receives the decision. A stored answer that fails leaves the request waiting.
  base::Result<domain::PermissionRecord> ResolveRecord(const base::Context& ctx, std::string_view id, bool allowed,
                                                       std::string_view reason, std::string_view scope);
  // ResolveRecord with a context that never ends; true on success.
  bool Resolve(std::string_view id, bool allowed, std::string_view reason, std::string_view scope);

 private:
  struct WaitingSlot {
    domain::PermissionRequest request;
    std::shared_ptr<base::Channel<domain::PermissionDecision>> result;  // room for one decision
  };

  void cancelAbandoned(std::string_view id);

  const base::Clock* clock_;
  mutable std::mutex mu_;  // guards pending_ and records_, and spans the store calls of Decide and ResolveRecord
  std::map<std::string, WaitingSlot, std::less<>> pending_;
  store::PermissionRecordStore* records_ = nullptr;
};

}  // namespace velmar::permissions
