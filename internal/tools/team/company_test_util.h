// Test helpers of the messaging and roster tools: a company in a fresh state store with two teams
// and the executive assistant's office, every member with its employee record, and the execution
// record of a call made by one of them.
//
//   conv-a "研发" G0001: lead (0001, team_leader), dev (0002, employee, 研发工程师), qa (0003, employee)
//   conv-b "市场" G0002: mlead (0004, team_leader), mdev (0005, employee)
//   conv-office G0003:    asst (0009, executive_assistant)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/teammanager/organisation_test_util.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool.h"

namespace velmar::tools::team::testing {

using store::testing::At;

// One roster row from which AddTeam fills both the conversation's participant and the employee
// record. Rows are written as positional braces and every field is a string, so two swapped values
// still compile: keep the order participant, employee number, role, name, title, type.
struct Member {
  std::string participant;
  std::string employee_id;
  std::string role;
  std::string name;
  std::string title;
  std::string type;
};

// Tests derive from this and reach its helpers as protected members. GoogleTest runs SetUp before
// each test, so a test may change rosters or records without the next one seeing it. Call builds
// what the tool receives, and Content and Error run the tool through it and judge the outcome.
class CompanyFixture : public teammanager::testing::OrganisationFixture {
 protected:
  // The base set-up comes first because AddTeam writes through the inherited store_ and ctx_.
  void SetUp() override {
    OrganisationFixture::SetUp();
    AddTeam("conv-a", "G0001", "T0002", "研发",
            {{"lead", "0001", "team_leader", "Lead", "团队负责人", "001"},
             {"dev", "0002", "employee", "Dev", "研发工程师", "004"},
             {"qa", "0003", "employee", "QA", "测试工程师", "003"}});
    AddTeam("conv-b", "G0002", "T0003", "市场",
            {{"mlead", "0004", "team_leader", "Mia", "团队负责人", "001"},
             {"mdev", "0005", "employee", "Max", "研发工程师", "004"}});
    // The office is stored with the company kind and an empty team name, so code that names a
    // group after its team has to fall back here.
    AddTeam("conv-office", "G0003", "T0009", "",
            {{"asst", "0009", "executive_assistant", "Ada", "董事长助理", "005"}}, domain::kConversationKindCompany);
  }

  // Stores the conversation first, then one employee per member. The two sides name each other:
  // the participant carries the employee number, the record carries the participant and
  // conversation ids. read_employee checks exactly this pair before it reports on anybody. The
  // function must stay void, since ASSERT_TRUE returns from it on failure; SetUp itself would go
  // on.
  void AddTeam(const std::string& id, const std::string& group, const std::string& team_id, const std::string& name,
               const std::vector<Member>& members, std::string_view kind = domain::kConversationKindTeam) {
    domain::Conversation c = store::testing::MakeConversation(id);
    c.Kind = std::string(kind);
    c.GroupID = group;
    c.TeamID = team_id;
    c.Team.Name = name;
    // Drops any participants the helper conversation comes with, so that the roster is exactly
    // members.
    c.Participants.clear();
    for (const Member& m : members) {
      // Leadership follows from the role alone: 0001 and 0004 become leaders, while 0009 with
      // executive_assistant does not.
      c.Participants.push_back({.ID = m.participant, .EmployeeID = m.employee_id, .Type = m.type, .Name = m.name,
                                .Title = m.title, .Role = m.role, .IsLeader = m.role == "team_leader",
                                .JoinedAt = At(0)});
    }
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    // Counts from 1 within the team, and CreatedAt adds ten times the number behind the team id's
    // first letter: T0002 gives 21, 22 and 23, T0003 gives 31 and 32, T0009 gives 91. Records are
    // thus ordered by team, then by roster place, for up to ten members a team. An id without
    // digits there makes std::stoi throw.
    int order = 0;
    for (const Member& m : members) {
      ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = m.employee_id,
                                                .AgentType = m.type,
                                                .ParticipantID = m.participant,
                                                .ConversationID = id,
                                                .WorkspacePath = c.WorkspacePath,
                                                .TeamID = team_id,
                                                .TeamName = name,
                                                .Name = m.name,
                                                .Title = m.title,
                                                .Role = m.role,
                                                .Status = "active",
                                                .CreatedAt = At(++order + 10 * std::stoi(team_id.substr(1))),
                                                .UpdatedAt = At(1)}));
    }
  }

  domain::Conversation Conversation(const std::string& id) {
    auto c = store_->GetConversation(ctx_, id);
    // EXPECT rather than ASSERT, because a function with a return value can't use the fatal form;
    // the test is marked failed and goes on with an empty conversation.
    EXPECT_TRUE(c) << c.error().Text();
    return c ? *c : domain::Conversation();
  }

  // The call of tool by the participant agent of the conversation, as the run engine makes it.
  toolapi::Execution Call(const toolapi::Tool& tool, base::AnyJson arguments, const std::string& agent,
                          const std::string& conversation_id = "conv-a") {
    toolapi::Execution execution;
    execution.Call = {.ID = "call-1", .Name = tool.Spec().Name};
    for (auto& [key, value] : arguments.items()) execution.Call.Arguments[key] = value;
    // Read from the store at each call, so a second call sees the roster as the first one left it.
    execution.Conversation = Conversation(conversation_id);
    execution.AgentConfig.ID = agent;
    // The name comes from the roster; for an agent that is no participant it keeps its default,
    // which lets a test call as an outsider.
    for (const domain::ConversationAgent& p : execution.Conversation.Participants) {
      if (p.ID == agent) execution.AgentConfig.Name = p.Name;
    }
    execution.RunID = "run-1";
    execution.ToolPermissionMode = "default";
    return execution;
  }

  // The content of a successful call; the error's text of a failed one.
  std::string Content(const toolapi::Tool& tool, base::AnyJson arguments, const std::string& agent,
                      const std::string& conversation_id = "conv-a") {
    auto result = tool.Execute(ctx_, Call(tool, std::move(arguments), agent, conversation_id));
    if (!result) {
      ADD_FAILURE() << "failed: " << result.error().Text();
      return "";
    }
    // The result must echo the id and name that Call put in, and must not be a result flagged as
    // an error.
    EXPECT_EQ(result->ToolCallID, "call-1");
    EXPECT_EQ(result->Name, tool.Spec().Name);
    EXPECT_FALSE(result->IsError);
    return result->Content;
  }
  // The mirror of Content: here a success fails the test, and its content is printed to show what
  // came back.
  std::string Error(const toolapi::Tool& tool, base::AnyJson arguments, const std::string& agent,
                    const std::string& conversation_id = "conv-a") {
    auto result = tool.Execute(ctx_, Call(tool, std::move(arguments), agent, conversation_id));
    if (result) {
      ADD_FAILURE() << "succeeded: " << result->Content;
      return "";
    }
    return result.error().Text();
  }
};

}  // namespace velmar::tools::team::testing
