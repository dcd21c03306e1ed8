// The store view of message notices (message_notices.cpp).
//
// The filter's fields that the table copies into columns (status, scope, conversation, target type
// and ID, agent) and the ID list select the rows in SQL, over the table's indexes, so a listing
// costs what it returns however many read notices have piled up; the run and employee IDs are
// matched on the decoded records (domain::messageNoticeMatches), which settle the whole rule.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/message_notice.h"

namespace velmar::store {

class MessageNoticeStore {
 public:
  virtual ~MessageNoticeStore() = default;

  // Inserts the notice as given; an existing ID fails with the database's uniqueness error.
  virtual base::Status CreateMessageNotice(const base::Context& ctx, const domain::MessageNotice& notice) = 0;
  // The matching notices, oldest first (creation time text, then ID).
  virtual base::Result<std::vector<domain::MessageNotice>> ListMessageNotices(
      const base::Context& ctx, const domain::MessageNoticeFilter& filter) = 0;
  // Marks every matching notice that is not read yet as "read" at read_at and returns how many it
  // changed; notices already read keep their read time and are not counted. The choice and the
  // writes are one transaction: all the notices become read or, with an error and count 0, none.
  virtual base::Result<int64_t> MarkMessageNoticesRead(const base::Context& ctx,
                                                       const domain::MessageNoticeFilter& filter,
                                                       const base::Time& read_at) = 0;

 protected:
  MessageNoticeStore() = default;
  MessageNoticeStore(const MessageNoticeStore&) = default;
  MessageNoticeStore& operator=(const MessageNoticeStore&) = default;
};

}  // namespace velmar::store
