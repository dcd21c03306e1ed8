/*
 * Copies decoded request bodies into the board service's input types, field by field and without
 * checking any value. What does not come from the body, the conversation and the action's name, is
 * passed in from the request's path.
 */
#include "internal/api/teamtasks/team_task_bodies.h"

namespace velmar::api::teamtasks {

teamtask::TeamTaskCreateInput createInput(const teamTaskCreateRequest& body,
                                          const domain::ID& conversation_id) {
  return {.TeamID = body.TeamID,
          .ConversationID = conversation_id,
          .ParentTaskID = body.ParentTaskID,
          .DependencyTaskIDs = body.DependencyTaskIDs,
          .Title = body.Title,
          .Detail = body.Detail,
          .AcceptanceCriteria = body.AcceptanceCriteria,
          .Priority = body.Priority,
          .AssigneeEmployeeID = body.AssigneeEmployeeID,
          .CollaboratorEmployeeIDs = body.CollaboratorEmployeeIDs,
          .DueAt = body.DueAt};
}

// An absent optional stays absent, which keeps "not sent" distinct from an empty text. DueAtSet is
// true only when the body carries a due time. ExpectedRevision is not copied, since the handler
// passes it to the service separately.
teamtask::TeamTaskUpdateInput updateInput(const teamTaskUpdateRequest& body) {
  return {.Title = body.Title,
          .Detail = body.Detail,
          .AcceptanceCriteria = body.AcceptanceCriteria,
          .Priority = body.Priority,
          .CollaboratorEmployeeIDs = body.CollaboratorEmployeeIDs,
          .DueAt = body.DueAt,
          .DueAtSet = body.DueAt.has_value()};
}

// Unlike updateInput, this carries the expected revision itself; the body's Reason becomes
// CancelReason.
teamtask::TeamTaskActionInput actionInput(std::string action, const teamTaskActionRequest& body) {
  return {.Action = std::move(action),
          .ExpectedRevision = body.ExpectedRevision,
          .AssigneeEmployeeID = body.AssigneeEmployeeID,
          .ResultSummary = body.ResultSummary,
          .VerificationEvidence = body.VerificationEvidence,
          .Blocker = body.Blocker,
          .Feedback = body.Feedback,
          .CancelReason = body.Reason};
}

}  // namespace velmar::api::teamtasks
