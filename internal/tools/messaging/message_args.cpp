/*
 * Reads the delivery arguments of a message and checks them before anything is sent. Recipients
 * are converted one at a time and the first bad one ends the work; the rule about "all" needs the
 * finished list and so comes last. Urgency and the reply flag are read independently of them.
 */
#include "internal/tools/messaging/message_args.h"

#include <algorithm>
#include <string_view>

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::tools::messaging {
namespace {

std::string Trimmed(const toolapi::ToolArguments& fields, std::string_view snake, std::string_view camel) {
  return std::string(base::TrimSpace(toolapi::stringArgAny(fields, {snake, camel})));
}

// Checks one element and converts it. The ID check depends on the kind, so the kind is normalised
// first: " Secretary " is accepted as "secretary".
base::Result<domain::MessageRecipient> RecipientFrom(const base::AnyJson& element) {
  if (!element.is_object()) return base::Fail("recipients 的每一项必须是对象");
  toolapi::ToolArguments fields;
  for (const auto& [key, value] : element.items()) fields[key] = value;
  // All IDs are copied whatever the kind, so a secretary that also carries an employee_id keeps
  // it.
  domain::MessageRecipient recipient{.Kind = base::LowerTrimmed(toolapi::stringArg(fields, "kind")),
                                     .EmployeeID = Trimmed(fields, "employee_id", "employeeId"),
                                     .UserID = Trimmed(fields, "user_id", "userId"),
                                     .OwnerUserID = Trimmed(fields, "owner_user_id", "ownerUserId"),
                                     .SecretaryID = Trimmed(fields, "secretary_id", "secretaryId")};
  if (recipient.Kind == domain::kRecipientAll) return recipient;
  if (recipient.Kind == domain::kRecipientHuman) {
    if (recipient.UserID.empty()) return base::Fail("human 收件人缺少 user_id");
    return recipient;
  }
  if (recipient.Kind == domain::kRecipientEmployee) {
    if (recipient.EmployeeID.empty()) return base::Fail("employee 收件人缺少 employee_id");
    return recipient;
  }
  if (recipient.Kind == domain::kRecipientSecretary) {
    // The two IDs are required together, and one message covers either being absent.
    if (recipient.OwnerUserID.empty() || recipient.SecretaryID.empty()) {
      return base::Fail("secretary 收件人缺少 owner_user_id 或 secretary_id");
    }
    return recipient;
  }
  // Also reached when kind is empty or not text, for example the number 3.
  return base::Fail("未知 recipients.kind");
}

}  // namespace

base::Result<std::string> messageUrgencyArg(const toolapi::ToolArguments& arguments) {
  std::string urgency = base::LowerTrimmed(toolapi::stringArg(arguments, "urgency"));
  // Blank text counts as not given, so "  " gives "queued" and no error.
  if (urgency.empty()) return "queued";
  if (urgency != "queued" && urgency != "steer" && urgency != "silent") {
    return base::Fail("urgency 必须是 queued、steer 或 silent");
  }
  return urgency;
}

base::Result<std::optional<std::vector<domain::MessageRecipient>>> messageRecipientsArg(
    const toolapi::ToolArguments& arguments) {
  const auto it = arguments.find("recipients");
  // An absent key and an empty array are different answers: nullopt here, an empty list below.
  if (it == arguments.end()) return std::nullopt;
  const base::AnyJson& list = it->second.Get();
  if (!list.is_array()) return base::Fail("recipients 必须是数组");
  std::vector<domain::MessageRecipient> recipients;
  for (const base::AnyJson& element : list) {
    // Returns on the first failure, so [bot, human without user_id] reports the unknown kind and
    // never looks at the human.
    VELMAR_ASSIGN_OR_RETURN(domain::MessageRecipient recipient, RecipientFrom(element));
    recipients.push_back(std::move(recipient));
  }
  const bool has_all = std::ranges::any_of(
      recipients, [](const domain::MessageRecipient& r) { return r.Kind == domain::kRecipientAll; });
  // Two "all" entries fail as well, since the size is 2. An invalid element anywhere in the list
  // is reported before this rule.
  if (has_all && recipients.size() > 1) return base::Fail("all 不能与其他收件人同时使用");
  return recipients;
}

AgentMessageMetadata agentMessageMetadata(const toolapi::ToolArguments& arguments) {
  const std::optional<bool> need_reply = toolapi::boolArgAny(arguments, {"need_reply", "needReply"});
  // An explicit false is not the same as no flag: it still produces metadata, with need_reply set
  // to false.
  if (!need_reply) return {};
  return {{"need_reply", *need_reply}};
}

}  // namespace velmar::tools::messaging
