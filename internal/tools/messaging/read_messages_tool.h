// "read_messages": an agent reads the mailbox messages that colleagues, groups, other teams and
// online groups sent it (a mailbox hint names their IDs). Without message_ids it reads every unread
// message; with them it reads exactly those (read ones again too), and an ID that is not the
// caller's becomes an error entry "not_found_or_forbidden", which says nothing about whether it
// exists.
//
// Reading is a hand-over: the tool claims the unread receipts it returns and gives the claim's ID
// with its result (MailboxReadClaimID); the run engine marks them read once the result is stored,
// or returns them to unread when storing fails. Image blocks of the messages also travel as the
// result's transient blocks, so that the next model request shows them.
//
// The tool takes the mailbox store, and the clock the claims are stamped at, when it is constructed. Errors:
// the argument texts below, then "missing store" for a tool built without one, and the store's claim error,
// as the call's error; nothing stays claimed then.
//
// Thread-safety: one tool value serves any number of calls at once; the store makes each claim
// atomic.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/result.h"
#include "internal/store/mailbox_store.h"
#include "internal/toolapi/tool.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::messaging {

// The IDs the call asks for: nullopt when "message_ids" is absent; otherwise the trimmed IDs in
// argument order. Fails with "message_ids 必须是字符串数组" (not an array),
// "message_ids 显式传入时不能为空；读取全部未读消息请省略该参数" (empty),
// "message_ids 只能包含非空字符串" (an element that is not text or is blank) and
// "message_ids 不能包含重复 ID" (an ID repeated after trimming); the first offending element decides.
base::Result<std::optional<std::vector<std::string>>> readMessageIDs(const toolapi::ToolArguments& arguments);

class ReadMessagesTool final : public toolapi::Tool {
 public:
  // clock is borrowed: it must outlive the tool.
  explicit ReadMessagesTool(std::shared_ptr<store::MailboxStore> mailbox,
                            const base::Clock& clock = base::SystemClock())
      : mailbox_(std::move(mailbox)), clock_(&clock) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::MailboxStore> mailbox_;
  const base::Clock* clock_;
};

}  // namespace velmar::tools::messaging
