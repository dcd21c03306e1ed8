// The bodies of the board's writes, in camelCase keys, and what the board service makes of them.
// Unknown keys are ignored; a value of the wrong type (a revision as text, a due time that is not
// RFC 3339) fails the decoding, and null leaves a field as if it were absent.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/teamtask/inputs.h"

namespace velmar::api::teamtasks {

struct teamTaskCreateRequest {
  std::string TeamID;  // the company routes' only: a team's routes use the conversation's team
  domain::ID ParentTaskID;
  std::vector<domain::ID> DependencyTaskIDs;
  std::string Title;
  std::string Detail;
  std::string AcceptanceCriteria;
  std::string Priority;
  domain::ID AssigneeEmployeeID;
  std::vector<domain::ID> CollaboratorEmployeeIDs;
  std::optional<base::Time> DueAt;
};

constexpr auto JsonFields(std::type_identity<teamTaskCreateRequest>) {
  using base::JsonField;
  using R = teamTaskCreateRequest;
  return std::tuple{JsonField("teamId", &R::TeamID),
                    JsonField("parentTaskId", &R::ParentTaskID),
                    JsonField("dependencyTaskIds", &R::DependencyTaskIDs),
                    JsonField("title", &R::Title),
                    JsonField("detail", &R::Detail),
                    JsonField("acceptanceCriteria", &R::AcceptanceCriteria),
                    JsonField("priority", &R::Priority),
                    JsonField("assigneeEmployeeId", &R::AssigneeEmployeeID),
                    JsonField("collaboratorEmployeeIds", &R::CollaboratorEmployeeIDs),
                    JsonField("dueAt", &R::DueAt)};
}

struct teamTaskUpdateRequest {
  int64_t ExpectedRevision = 0;  // must be the task's current revision
  std::optional<std::string> Title;
  std::optional<std::string> Detail;
  std::optional<std::string> AcceptanceCriteria;
  std::optional<std::string> Priority;
  std::optional<std::vector<domain::ID>> CollaboratorEmployeeIDs;
  std::optional<base::Time> DueAt;
};

constexpr auto JsonFields(std::type_identity<teamTaskUpdateRequest>) {
  using base::JsonField;
  using R = teamTaskUpdateRequest;
  return std::tuple{JsonField("expectedRevision", &R::ExpectedRevision),
                    JsonField("title", &R::Title),
                    JsonField("detail", &R::Detail),
                    JsonField("acceptanceCriteria", &R::AcceptanceCriteria),
                    JsonField("priority", &R::Priority),
                    JsonField("collaboratorEmployeeIds", &R::CollaboratorEmployeeIDs),
                    JsonField("dueAt", &R::DueAt)};
}

struct teamTaskActionRequest {
  int64_t ExpectedRevision = 0;
  domain::ID AssigneeEmployeeID;
  std::string ResultSummary;
  std::vector<std::string> VerificationEvidence;
  std::string Blocker;
  std::string Feedback;
  std::string Reason;  // the cancel reason
};

constexpr auto JsonFields(std::type_identity<teamTaskActionRequest>) {
  using base::JsonField;
  using R = teamTaskActionRequest;
  return std::tuple{JsonField("expectedRevision", &R::ExpectedRevision),
                    JsonField("assigneeEmployeeId", &R::AssigneeEmployeeID),
                    JsonField("resultSummary", &R::ResultSummary),
                    JsonField("verificationEvidence", &R::VerificationEvidence),
                    JsonField("blocker", &R::Blocker),
                    JsonField("feedback", &R::Feedback),
                    JsonField("reason", &R::Reason)};
}

// conversation_id: a team's routes' conversation, empty on the company routes.
teamtask::TeamTaskCreateInput createInput(const teamTaskCreateRequest& body,
                                          const domain::ID& conversation_id);
teamtask::TeamTaskUpdateInput updateInput(const teamTaskUpdateRequest& body);
teamtask::TeamTaskActionInput actionInput(std::string action, const teamTaskActionRequest& body);

}  // namespace velmar::api::teamtasks
