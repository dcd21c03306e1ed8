/*
 * Picks the smallest unused "G" number among the stored conversations and gives it to a
 * conversation that has none. The stored IDs are first reduced to a set in one normal form, and
 * the choice is made from that set. Nothing is written here: a number counts as used only once a
 * conversation bearing it is stored.
 */
#include "internal/groups/group_ids.h"

#include <algorithm>
#include <cctype>

#include "internal/base/text.h"
#include "internal/store/conversation_store.h"

namespace velmar::groups {
namespace {

constexpr std::string_view kGroupPrefix = "G";

// A decimal integer as the standard conversion reads one: an optional sign, then at least one digit.
bool IsSignedDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  // all_of is true for an empty range, so the separate check is what refuses "" and a lone sign.
  // The unsigned char parameter matters because isdigit is undefined for negative values.
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

base::Result<domain::Conversation> AssignConversationGroupID(const base::Context& ctx,
                                                             store::ConversationStore& conversations,
                                                             domain::Conversation conversation) {
  // An ID of blanks counts as none. A conversation that has one is returned as given, without
  // reading the store.
  if (!base::TrimSpace(conversation.GroupID).empty()) return conversation;
  VELMAR_ASSIGN_OR_RETURN(conversation.GroupID, NextGroupID(ctx, conversations));
  return conversation;
}

base::Result<std::string> NextGroupID(const base::Context& ctx, store::ConversationStore& conversations) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Conversation> stored,
                          conversations.ListConversations(ctx));
  return NextGroupIDFromUsed(UsedGroupIDs(stored));
}

domain::NumberSet UsedGroupIDs(const std::vector<domain::Conversation>& conversations) {
  domain::NumberSet used;
  for (const domain::Conversation& conversation : conversations) {
    const std::string_view id = base::TrimSpace(conversation.GroupID);
    // " g0012 " and "G0012" become one entry, in the same upper case as kGroupPrefix.
    if (!id.empty()) used.insert(base::ToUpperASCII(id));
  }
  return used;
}

base::Result<std::string> NextGroupIDFromUsed(const domain::NumberSet& used) {
  std::optional<std::string> id = domain::SmallestFreeNumber(kGroupPrefix, used);
  if (!id) return base::Fail("群号已用尽");
  return *std::move(id);
}

bool IsGroupID(std::string_view text) {
  const std::string id = base::ToUpperASCII(base::TrimSpace(text));
  // "g0012" passes after upper-casing; "G012" is one character short.
  return id.size() == 5 && id.starts_with(kGroupPrefix) && IsSignedDecimal(std::string_view(id).substr(1));
}

}  // namespace velmar::groups
