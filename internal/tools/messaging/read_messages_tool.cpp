/*
 * Turns a mailbox claim into one JSON document of messages and errors, with the image blocks and
 * the claim ID beside it. The arguments are parsed first, then the store claims, then the batch is
 * laid out: in the store's order when no IDs were given, in the caller's order otherwise. The ID
 * list stays an optional up to the layout, because only a given list can produce error entries.
 */
#include "internal/tools/messaging/read_messages_tool.h"

#include <algorithm>
#include <map>
#include <optional>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/toolapi/execution.h"

namespace velmar::tools::messaging {
namespace {

// Keys appear in the order they are assigned here. The source message ID, the group ID and the
// metadata are left out when empty; the other fields are present in each entry.
base::Json MessageEntry(const domain::MailboxMessage& message) {
  base::Json entry = base::Json::object();
  entry["message_id"] = message.ID;
  if (!message.SourceMessageID.empty()) entry["source_message_id"] = message.SourceMessageID;
  entry["scope"] = message.Scope;
  if (!message.GroupID.empty()) entry["group_id"] = message.GroupID;
  entry["sender"] = base::ToJson(message.Sender);
  entry["content"] = base::ToJson(message.Content);
  if (!message.Metadata.empty()) entry["metadata"] = base::ToJson(message.Metadata);
  entry["created_at"] = message.CreatedAt.FormatRFC3339Nano();
  return entry;
}

base::Json NotFoundEntry(const std::string& id) {
  return base::Json{{"message_id", id}, {"code", "not_found_or_forbidden"}, {"message", "消息不存在或无权读取"}};
}

// The answer's document and the image blocks of its messages, in answer and block order.
struct ReadAnswer {
  base::Json messages = base::Json::array();
  base::Json errors = base::Json::array();
  std::vector<domain::ContentBlock> images;

  // Images are copied, not moved out: the entry keeps the whole content, blank-URL images
  // included, while images collects just those whose URL has text after trimming.
  void Add(const domain::MailboxMessage& message) {
    messages.push_back(MessageEntry(message));
    for (const domain::ContentBlock& block : message.Content) {
      if (block.Type == domain::kContentImageURL && !base::TrimSpace(block.ImageURL).empty()) images.push_back(block);
    }
  }
};

ReadAnswer Answer(const domain::MailboxReadBatch& batch, const std::optional<std::vector<std::string>>& ids) {
  ReadAnswer answer;
  if (!ids) {
    for (const domain::MailboxMessage& message : batch.Messages) answer.Add(message);
    return answer;
  }
  // The map holds views and pointers into batch, so batch must stay alive and unchanged while it
  // is used; Add copies what the answer keeps.
  std::map<std::string_view, const domain::MailboxMessage*> by_id;
  for (const domain::MailboxMessage& message : batch.Messages) by_id.emplace(message.ID, &message);
  for (const std::string& id : *ids) {
    if (auto it = by_id.find(id); it != by_id.end()) {
      answer.Add(*it->second);
    } else {
      // A requested ID that the batch lacks becomes an error instead of failing the call, so
      // messages and errors together account for each requested ID once.
      answer.errors.push_back(NotFoundEntry(id));
    }
  }
  return answer;
}

}  // namespace

base::Result<std::optional<std::vector<std::string>>> readMessageIDs(
    const toolapi::ToolArguments& arguments) {
  const auto it = arguments.find("message_ids");
  // Only a missing key means absent: an explicit null is found here and then fails the array test.
  if (it == arguments.end()) return std::nullopt;
  const base::AnyJson& list = it->second.Get();
  if (!list.is_array()) return base::Fail("message_ids 必须是字符串数组");
  if (list.empty()) return base::Fail("message_ids 显式传入时不能为空；读取全部未读消息请省略该参数");
  std::vector<std::string> ids;
  for (const base::AnyJson& element : list) {
    const std::string_view id = element.is_string() ? base::TrimSpace(element.get_ref<const std::string&>()) : "";
    if (id.empty()) return base::Fail("message_ids 只能包含非空字符串");
    // The list holds trimmed IDs, so "a" followed by " a " is a repeat. Being distinct also keeps
    // one message from appearing twice in the answer.
    if (std::ranges::find(ids, id) != ids.end()) return base::Fail("message_ids 不能包含重复 ID");
    ids.emplace_back(id);
  }
  return ids;
}

toolapi::Spec ReadMessagesTool::Spec() const {
  const base::AnyJson ids = {
      {"type", "array"},
      {"items", {{"type", "string"}}},
      {"description", "要读取的消息 ID。省略表示读取当前 Agent 的全部未读消息；显式传入时数组不能为空。"}};
  return {.Name = "read_messages",
          .Description =
              "读取 Mailbox 消息。省略 message_ids 时读取全部未读消息；显式提供 ID 时允许重复读取已读消息。",
          .Parameters = {{"type", "object"},
                         {"properties", base::AnyJson{{"message_ids", ids}}},
                         {"additionalProperties", false}},
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> ReadMessagesTool::Execute(const base::Context& ctx,
                                                           const toolapi::Execution& execution) const {
  VELMAR_ASSIGN_OR_RETURN(const auto ids, readMessageIDs(execution.Call.Arguments));
  if (!mailbox_) return base::Fail("missing store");
  // An empty list asks the store for all unread messages. It cannot stem from an explicit
  // argument, since readMessageIDs refuses an empty array.
  const std::vector<std::string> wanted = ids.value_or(std::vector<std::string>{});
  VELMAR_ASSIGN_OR_RETURN(
      const domain::MailboxReadBatch batch,
      mailbox_->ClaimMailboxMessages(ctx, execution.Conversation.ID, execution.AgentConfig.ID, wanted,
                                     clock_->Now().UTC()));
  ReadAnswer answer = Answer(batch, ids);
  // Encoding cannot fail (invalid UTF-8 becomes U+FFFD), so the claim always travels with the result.
  domain::ToolResult result = toolapi::callResult(
      execution.Call, base::EncodeJsonIndented(base::Json{{"messages", std::move(answer.messages)},
                                                          {"errors", std::move(answer.errors)}}));
  result.TransientBlocks = std::move(answer.images);
  result.MailboxReadClaimID = batch.ClaimID;
  return result;
}

}  // namespace velmar::tools::messaging
