/*
 * Turns finished runs, delivered messages and team changes into stored notices, and reads them
 * back as lists and counts. Each hook first checks that there is a store and, where it needs them,
 * the IDs of the notice's place, then fills a template and passes it to create, which adds ID,
 * status and time and writes it. Run notices also look up the agent's name among the participants
 * and take their summary from the run's messages. Nothing is cached here, so List and Summary ask
 * the store on every call.
 */
#include "internal/notices/service.h"

#include <ranges>
#include <string>

#include "internal/base/text.h"
#include "internal/logging/logger.h"
#include "internal/notices/notice_text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/message_notice_store.h"

namespace velmar::notices {
namespace {

// Holds views, not copies, so both must point at text that lives as long as the program, as the
// constants in runOutcome do.
struct RunOutcome {
  std::string_view Kind;
  std::string_view Title;
};

// The notice of a run's final status; null for a status that is not final.
const RunOutcome* runOutcome(std::string_view status) {
  // Static, because the function returns pointers to these three and they must stay valid after it
  // returns.
  static constexpr RunOutcome kCompleted{domain::kNoticeRunCompleted, "员工已完成任务"};
  static constexpr RunOutcome kFailed{domain::kNoticeRunFailed, "员工运行失败"};
  static constexpr RunOutcome kCancelled{domain::kNoticeRunCancelled, "员工运行已取消"};
  if (status == domain::kRunCompleted) return &kCompleted;
  if (status == domain::kRunFailed) return &kFailed;
  if (status == domain::kRunCancelled) return &kCancelled;
  return nullptr;
}

// The participant with that ID, or one that carries only the ID.
domain::ConversationAgent findConversationAgent(const std::vector<domain::ConversationAgent>& participants,
                                                std::string_view agent_id) {
  // With a repeated ID the first participant wins. The result is a copy, so it does not depend on
  // the conversation staying alive.
  for (const domain::ConversationAgent& participant : participants) {
    if (participant.ID == agent_id) return participant;
  }
  // An agent that is no longer or never was a participant still gets its notice, only without a
  // name or an employee ID.
  return {.ID = std::string(agent_id)};
}

// The sender's trimmed name and the suffix, or the fallback for a blank name.
std::string senderTitle(std::string_view sender_name, std::string_view suffix, std::string_view fallback) {
  // The suffix brings its own leading space: "  小王 " with " 发来消息" gives "小王 发来消息".
  const std::string_view name = base::TrimSpace(sender_name);
  if (name.empty()) return std::string(fallback);
  return std::string(name) + std::string(suffix);
}

}  // namespace

base::Status Service::create(const base::Context& ctx, domain::MessageNotice notice) {
  // ID and status overwrite whatever the template holds, so no caller can pick an ID or start a
  // notice as read.
  notice.ID = domain::NewID("notice");
  notice.Status = std::string(domain::kNoticeUnread);
  // A time set by the caller is kept, which is how a run's notice carries the finish time; the
  // message templates leave it zero and get the present.
  if (notice.CreatedAt.IsZero()) notice.CreatedAt = clock_->Now().UTC();
  // The notice is passed without being moved from, since the warning below still reads its fields.
  base::Status stored = notices_->CreateMessageNotice(ctx, notice);
  // The run or the delivery goes on without its notice; this line is the only trace of the loss.
  // It names the notice, never its title or summary (the content of a message).
  if (!stored) {
    logging::Default().Warn("消息提醒未能保存", {{"component", "notices"},
                                                 {"kind", notice.Kind},
                                                 {"conversation_id", notice.ConversationID},
                                                 {"run_id", notice.RunID},
                                                 {"agent_id", notice.AgentID},
                                                 logging::ErrorAttr(stored.error())});
  }
  return stored;
}

// Two sources in order: the run's last assistant message, then its error text. A missing
// conversation view, a failed listing and a run without an answer all end at the error.
std::string Service::runSummary(const base::Context& ctx, const domain::Run& run) {
  if (conversations_) {
    // The run's own messages, by index: a run's end must not cost more as its conversation grows.
    if (auto messages = conversations_->ListRunMessages(ctx, run.ConversationID, run.ID)) {
      // Walks from the end to meet the newest answer first, which relies on the store listing
      // messages oldest first.
      for (const domain::Message& message : std::views::reverse(*messages)) {
        if (message.RunID == run.ID && message.Role == domain::kRoleAssistant) {
          // Returns at the first match even if it is blank: an answer of only spaces gives an
          // empty summary, not an earlier answer or the error.
          return compactNoticeSummary(contentBlocksText(message.Content));
        }
      }
    }
  }
  return compactNoticeSummary(run.Error);
}

base::Status Service::RunFinished(const base::Context& ctx, const domain::Conversation& conversation,
                                  const domain::Run& run) {
  // Checked before anything is read, so a run that leaves no notice costs no message query. The
  // conversation ID comes from the run, not from the conversation argument.
  if (!notices_ || run.ID.empty() || run.ConversationID.empty() || run.AgentID.empty()) return base::Ok();
  const RunOutcome* outcome = runOutcome(run.Status);
  if (outcome == nullptr) return base::Ok();
  const domain::ConversationAgent agent = findConversationAgent(conversation.Participants, run.AgentID);
  std::string title(outcome->Title);
  // Joined with a full-width colon, as in "Lin：员工已完成任务"; without a name the plain title stands
  // alone.
  if (!agent.Name.empty()) title = agent.Name + "：" + title;
  return create(ctx, {.Scope = std::string(domain::kNoticeScopeConversation),
                      .Kind = std::string(outcome->Kind),
                      .ConversationID = run.ConversationID,
                      .RunID = run.ID,
                      .AgentID = run.AgentID,
                      .EmployeeID = agent.EmployeeID,
                      .TargetType = std::string(domain::kNoticeTargetAgent),
                      .TargetID = run.AgentID,
                      .Title = std::move(title),
                      .Summary = runSummary(ctx, run),
                      .CreatedAt = run.FinishedAt.IsZero() ? clock_->Now().UTC() : run.FinishedAt});
}

base::Status Service::AgentMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                            std::string_view run_id, std::string_view message_id,
                                            std::string_view sender_name, const domain::ConversationAgent& target,
                                            std::string_view content) {
  // TargetID below is the recipient's own ID, so without it the notice could not be matched to a
  // chat.
  if (!notices_ || conversation.ID.empty() || target.ID.empty()) return base::Ok();
  return create(ctx, {.Scope = std::string(domain::kNoticeScopeConversation),
                      .Kind = std::string(domain::kNoticeDirectMessage),
                      .ConversationID = conversation.ID,
                      .RunID = std::string(run_id),
                      .MessageID = std::string(message_id),
                      .AgentID = target.ID,
                      .EmployeeID = target.EmployeeID,
                      .TargetType = std::string(domain::kNoticeTargetAgent),
                      .TargetID = target.ID,
                      .Title = senderTitle(sender_name, " 发来消息", "员工消息"),
                      .Summary = compactNoticeSummary(content)});
}

base::Status Service::CompanyMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                              std::string_view run_id, std::string_view message_id,
                                              std::string_view sender_name,
                                              const domain::ConversationAgent& target, std::string_view content) {
  // No ID checks here: the notice is filed under the fixed target "company", so it has a place
  // even when conversation and recipient are empty.
  if (!notices_) return base::Ok();
  return create(ctx, {.Scope = std::string(domain::kNoticeScopeCompany),
                      .Kind = std::string(domain::kNoticeCompanyMessage),
                      .ConversationID = conversation.ID,
                      .RunID = std::string(run_id),
                      .MessageID = std::string(message_id),
                      .AgentID = target.ID,
                      .EmployeeID = target.EmployeeID,
                      .TargetType = std::string(domain::kNoticeTargetCompanyCommunication),
                      .TargetID = "company",
                      .Title = senderTitle(sender_name, " 发来公司消息", "公司通讯有新消息"),
                      .Summary = compactNoticeSummary(content)});
}

base::Status Service::GroupMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                            std::string_view run_id, std::string_view group_message_id,
                                            std::string_view sender_name, std::string_view content) {
  if (!notices_ || conversation.ID.empty()) return base::Ok();
  // A group message has no single recipient, so "group" stands in as agent ID, target type and
  // target ID, and the employee ID stays empty.
  return create(ctx, {.Scope = std::string(domain::kNoticeScopeConversation),
                      .Kind = std::string(domain::kNoticeGroupMessage),
                      .ConversationID = conversation.ID,
                      .RunID = std::string(run_id),
                      .MessageID = std::string(group_message_id),
                      .AgentID = std::string(domain::kNoticeTargetGroup),
                      .TargetType = std::string(domain::kNoticeTargetGroup),
                      .TargetID = std::string(domain::kNoticeTargetGroup),
                      .Title = senderTitle(sender_name, " 在群聊发言", "群聊有新消息"),
                      .Summary = compactNoticeSummary(content)});
}

base::Status Service::TeamManagementChanged(const base::Context& ctx, std::string_view conversation_id,
                                            std::string_view title, std::string_view summary) {
  if (!notices_) return base::Ok();
  // Trimming only decides whether the title is blank. A title with text is stored as given, so "
  // 新岗位 " keeps its spaces.
  return create(ctx, {.Scope = std::string(domain::kNoticeScopeManagement),
                      .Kind = std::string(domain::kNoticeManagement),
                      .ConversationID = std::string(conversation_id),
                      .TargetType = std::string(domain::kNoticeTargetTeamManagement),
                      .TargetID = "team",
                      .Title = base::TrimSpace(title).empty() ? "团队管理有待查看内容" : std::string(title),
                      .Summary = compactNoticeSummary(summary)});
}

base::Result<std::vector<domain::MessageNotice>> Service::List(const base::Context& ctx,
                                                               const domain::MessageNoticeFilter& filter) {
  // An absent store counts as success with no notices, so callers need no special case for it.
  if (!notices_) return std::vector<domain::MessageNotice>{};
  return notices_->ListMessageNotices(ctx, filter);
}

base::Result<int64_t> Service::MarkRead(const base::Context& ctx, const domain::MessageNoticeFilter& filter) {
  if (!notices_) return int64_t{0};
  // The clock is read once per call, so all notices marked together share the same read time.
  return notices_->MarkMessageNoticesRead(ctx, filter, clock_->Now().UTC());
}

// The type is written with its namespace because inside the class the plain name means this
// method.
base::Result<notices::Summary> Service::Summary(const base::Context& ctx) {
  if (!notices_) return notices::Summary{};
  // Only the status is filtered, so unread notices of every scope are counted. If the listing
  // fails, its error is returned here and nothing is counted.
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::MessageNotice> unread,
                          notices_->ListMessageNotices(ctx, {.Status = std::string(domain::kNoticeUnread)}));
  return summarizeUnread(unread);
}

}  // namespace velmar::notices
