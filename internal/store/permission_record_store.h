// The store view of permission records (permission_records.cpp).
//
// The history of every permission request, pending or answered, keyed by the request's ID. The
// store decides nothing about approvals.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/permission_record.h"

namespace velmar::store {

class PermissionRecordStore {
 public:
  virtual ~PermissionRecordStore() = default;

  // Inserts the record under its request's ID; an existing ID fails with the database's uniqueness
  // error.
  virtual base::Status CreatePermissionRecord(const base::Context& ctx,
                                              const domain::PermissionRecord& record) = 0;
  // ErrNotFound when there is no such record.
  virtual base::Result<domain::PermissionRecord> GetPermissionRecord(const base::Context& ctx,
                                                                     std::string_view id) = 0;
  // By state (domain::PermissionRecordState):
  // - "pending": the pending records, oldest request first (creation time text, then ID);
  // - "handled": every other record, latest resolution first, then by ID, the records without a
  //   resolution time last;
  // - any other value, the empty text included: every record, oldest request first.
  virtual base::Result<std::vector<domain::PermissionRecord>> ListPermissionRecords(
      const base::Context& ctx, std::string_view state) = 0;
  // Overwrites the record, status and resolution time of the row of record.Request.ID; its run,
  // conversation, agent and creation time stay those of creation. ErrNotFound when there is none.
  virtual base::Status UpdatePermissionRecord(const base::Context& ctx,
                                              const domain::PermissionRecord& record) = 0;

 protected:
  PermissionRecordStore() = default;
  PermissionRecordStore(const PermissionRecordStore&) = default;
  PermissionRecordStore& operator=(const PermissionRecordStore&) = default;
};

}  // namespace velmar::store
