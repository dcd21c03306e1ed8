/*
 * Checks the unread counts from two sides. Two tests compare the encoded JSON, which fixes member
 * names, member order and how empty values are written. A table of cases then compares Summary
 * values directly, covering target types, missing IDs and sort order. The notices come from one
 * helper that fills in only the fields the tests need.
 */
#include "internal/notices/unread_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::notices {
namespace {

// Builds a notice with conversation scope unless a case passes another. Status is set for realism
// only: summarizeUnread does not read it.
domain::MessageNotice Unread(std::string conversation, std::string_view target_type, std::string target,
                             std::string_view scope = domain::kNoticeScopeConversation) {
  // Designated initializers must follow the order in which MessageNotice declares its members, so
  // reordering them there breaks this line.
  return {.Scope = std::string(scope),
          .Status = std::string(domain::kNoticeUnread),
          .ConversationID = std::move(conversation),
          .TargetType = std::string(target_type),
          .TargetID = std::move(target)};
}

// An empty list never enters the counting loop, so the numbers stay 0 and the maps encode as {}.
// Only byTarget becomes null, through kNullWhenEmpty in its JSON field.
TEST(UnreadSummaryTest, NothingUnreadHasEmptyMapsAndNullTargets) {
  EXPECT_EQ(base::EncodeJson(base::ToJson(summarizeUnread({}))),
            R"({"totalUnread":0,"byConversation":{},"byTarget":null,"companyCommunicationUnread":0,)"
            R"("teamManagementUnread":0,"conversationTargetUnread":{},"conversationAgentTargetUnread":{}})");
}

// One agent notice raises five places: the total, its conversation, its target, company
// communication and the agent map. conversationTargetUnread stays {} because only group notices
// enter it.
TEST(UnreadSummaryTest, OneDirectMessageIsCountedInEveryPlaceItBelongs) {
  EXPECT_EQ(base::EncodeJson(base::ToJson(summarizeUnread({Unread("c1", domain::kNoticeTargetAgent, "a1")}))),
            R"({"totalUnread":1,"byConversation":{"c1":1},)"
            R"("byTarget":[{"scope":"conversation","conversationId":"c1","targetType":"agent","targetId":"a1","count":1}],)"
            R"("companyCommunicationUnread":1,"teamManagementUnread":0,"conversationTargetUnread":{},)"
            R"("conversationAgentTargetUnread":{"c1":{"a1":1}}})");
}

// In the first case, two notices for a1 and one for a2 in c1 give target counts 2 and 1 and a
// conversation count of 3; the one in c2 brings the total to 4.
TEST(UnreadSummaryTest, CountsByTargetType) {
  using domain::kNoticeTargetAgent, domain::kNoticeTargetGroup, domain::kNoticeTargetCompanyCommunication,
      domain::kNoticeTargetTeamManagement;
  struct Case {
    std::string name;
    std::vector<domain::MessageNotice> unread;
    // Members a case leaves out stay 0 or empty and are still compared, so leaving one out asserts
    // that nothing was counted there.
    Summary want;
  };
  // ByTarget rows are positional: scope, conversation, type, ID, count. Reordering the fields of
  // TargetCount would change what these rows mean. Their order matters too, since vectors compare
  // element by element: "company_communication" comes before "team_management" although its notice
  // is given second.
  const std::vector<Case> cases = {
      {"agent chats per conversation and participant",
       {Unread("c1", kNoticeTargetAgent, "a1"), Unread("c1", kNoticeTargetAgent, "a1"),
        Unread("c1", kNoticeTargetAgent, "a2"), Unread("c2", kNoticeTargetAgent, "a1")},
       {.TotalUnread = 4,
        .ByConversation = {{"c1", 3}, {"c2", 1}},
        .ByTarget = {{"conversation", "c1", "agent", "a1", 2}, {"conversation", "c1", "agent", "a2", 1},
                     {"conversation", "c2", "agent", "a1", 1}},
        .CompanyCommunicationUnread = 4,
        .ConversationAgentTargetUnread = {{"c1", {{"a1", 2}, {"a2", 1}}}, {"c2", {{"a1", 1}}}}}},
      {"group chats",
       {Unread("c1", kNoticeTargetGroup, "group"), Unread("c1", kNoticeTargetGroup, "group")},
       {.TotalUnread = 2,
        .ByConversation = {{"c1", 2}},
        .ByTarget = {{"conversation", "c1", "group", "group", 2}},
        .CompanyCommunicationUnread = 2,
        .ConversationTargetUnread = {{"c1", 2}}}},
      {"without a conversation only the totals and the target count",
       {Unread("", kNoticeTargetAgent, "a1"), Unread("", kNoticeTargetGroup, "group"),
        Unread("", kNoticeTargetCompanyCommunication, "company", domain::kNoticeScopeCompany)},
       {.TotalUnread = 3,
        .ByTarget = {{"conversation", "", "agent", "a1", 1},
                     {"company", "", "company_communication", "company", 1},
                     {"conversation", "", "group", "group", 1}},
        .CompanyCommunicationUnread = 3}},
      {"an agent notice without a target is not in the agent map",
       {Unread("c1", kNoticeTargetAgent, "")},
       {.TotalUnread = 1,
        .ByConversation = {{"c1", 1}},
        .ByTarget = {{"conversation", "c1", "agent", "", 1}},
        .CompanyCommunicationUnread = 1}},
      {"team management and company communication",
       {Unread("c1", kNoticeTargetTeamManagement, "team", domain::kNoticeScopeManagement),
        Unread("c1", kNoticeTargetCompanyCommunication, "company", domain::kNoticeScopeCompany)},
       {.TotalUnread = 2,
        .ByConversation = {{"c1", 2}},
        .ByTarget = {{"company", "c1", "company_communication", "company", 1},
                     {"management", "c1", "team_management", "team", 1}},
        .CompanyCommunicationUnread = 1,
        .TeamManagementUnread = 1}},
      {"an unknown target type counts only in the totals",
       {Unread("c1", "elsewhere", "x")},
       {.TotalUnread = 1, .ByConversation = {{"c1", 1}}, .ByTarget = {{"conversation", "c1", "elsewhere", "x", 1}}}},
      // Byte order: upper case sorts before lower case, "c10" before "c2".
      {"targets sorted by conversation, type and ID in byte order",
       {Unread("c2", kNoticeTargetAgent, "b"), Unread("c10", kNoticeTargetGroup, "group"),
        Unread("c10", kNoticeTargetAgent, "b"), Unread("c10", kNoticeTargetAgent, "B")},
       {.TotalUnread = 4,
        .ByConversation = {{"c10", 3}, {"c2", 1}},
        .ByTarget = {{"conversation", "c10", "agent", "B", 1}, {"conversation", "c10", "agent", "b", 1},
                     {"conversation", "c10", "group", "group", 1}, {"conversation", "c2", "agent", "b", 1}},
        .CompanyCommunicationUnread = 4,
        .ConversationTargetUnread = {{"c10", 1}},
        .ConversationAgentTargetUnread = {{"c10", {{"B", 1}, {"b", 1}}}, {"c2", {{"b", 1}}}}}},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ does not stop the test, so later cases still run after a mismatch, and the name
    // tells which one failed.
    EXPECT_EQ(summarizeUnread(c.unread), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::notices
