// The chairman's unread notices: one for every agent run that ends and one for every message
// delivered to an agent, to a team's group chat or across the company, kept in the state store
// until the chairman opens the chat they belong to. Creating a notice publishes nothing; the user
// interface polls Summary.
//
// Start-up builds one Service (the assembly's messaging core) and hands it to the run engine
// (runcontract::RunNoticeSink), to the messaging gateway (gateway::MessageNoticeSink) and to the
// notice endpoints. Both hooks ignore what comes back, so a notice that cannot be stored never
// fails a run or a delivery; the service logs each such loss as a warning.
//
// Ownership: the service shares the store's notice and conversation views with the rest of the
// program and keeps nothing else. An absent notice view stores nothing and fails nothing: the create
// operations succeed, List gives an empty list, MarkRead 0 and Summary an empty summary.
// Errors: the store's, unchanged; a run's summary that cannot be read from its messages (or without
// the conversation view) falls back to the run's error text instead of failing.
// Thread-safety: every operation may be called from any thread at any time; the store serialises.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/message_notice.h"
#include "internal/domain/run.h"
#include "internal/gateway/message_notice_sink.h"
#include "internal/notices/unread_summary.h"
#include "internal/runcontract/run_hooks.h"

namespace velmar::store {
class ConversationStore;
class MessageNoticeStore;
}  // namespace velmar::store

namespace velmar::notices {

class Service final : public gateway::MessageNoticeSink, public runcontract::RunNoticeSink {
 public:
  // conversations gives a run's last answer for its notice's summary. clock gives the creation time
  // of notices that have no time of their own and the read time; it must outlive the service.
  Service(std::shared_ptr<store::MessageNoticeStore> notices,
          std::shared_ptr<store::ConversationStore> conversations,
          const base::Clock& clock = base::SystemClock())
      : notices_(std::move(notices)), conversations_(std::move(conversations)), clock_(&clock) {}

  // A run that ended "completed", "failed" or "cancelled" (other statuses, and runs without an ID,
  // a conversation or an agent, leave none): the agent's notice titled with its display name, its
  // summary the run's last answer, else its error text; created at the run's finish time.
  base::Status RunFinished(const base::Context& ctx, const domain::Conversation& conversation,
                           const domain::Run& run) override;

  // A direct message for the recipient's chat; none without a conversation ID or a recipient ID.
  base::Status AgentMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                     std::string_view run_id, std::string_view message_id,
                                     std::string_view sender_name, const domain::ConversationAgent& target,
                                     std::string_view content) override;
  // A company message for company communication; made even for an empty recipient.
  base::Status CompanyMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                       std::string_view run_id, std::string_view message_id,
                                       std::string_view sender_name, const domain::ConversationAgent& target,
                                       std::string_view content) override;
  // A group message for the conversation's group chat; none without a conversation ID.
  base::Status GroupMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                     std::string_view run_id, std::string_view group_message_id,
                                     std::string_view sender_name, std::string_view content) override;
  // Something for team management to look at; a blank title gives the default one.
  base::Status TeamManagementChanged(const base::Context& ctx, std::string_view conversation_id,
                                     std::string_view title, std::string_view summary);

  // The matching notices, oldest first.
  base::Result<std::vector<domain::MessageNotice>> List(const base::Context& ctx,
                                                        const domain::MessageNoticeFilter& filter);
  // Marks the matching unread notices read, all at one moment and in one transaction; how many.
  base::Result<int64_t> MarkRead(const base::Context& ctx, const domain::MessageNoticeFilter& filter);
  // The counts of the unread notices; an empty summary with the store's error when listing fails.
  base::Result<notices::Summary> Summary(const base::Context& ctx);

 private:
  // A new unread notice from the template's fields, with an ID of its own.
  base::Status create(const base::Context& ctx, domain::MessageNotice notice);
  std::string runSummary(const base::Context& ctx, const domain::Run& run);

  std::shared_ptr<store::MessageNoticeStore> notices_;
  std::shared_ptr<store::ConversationStore> conversations_;
  const base::Clock* clock_;
};

}  // namespace velmar::notices
