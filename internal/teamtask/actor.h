// Who acts on the board, passed to every operation that acts for someone.
//
// The callers fill it: the company board acts with IsChairman and IsLeader and nothing else; a
// team conversation's board as that team's leader (its TeamID, IsLeader); an agent's tool as the
// calling employee (its team and ID, IsChairman for the executive assistant, IsLeader for a team
// leader); the dispatch layer with IsChairman and IsLeader and no team or employee.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "internal/domain/id.h"

namespace velmar::teamtask {

struct TeamTaskActor {
  std::string TeamID;  // the acting team's number, compared after trimming
  // The chairman's authority: every team's tasks, and every check that asks for the team leader
  // except accepting a team's own tasks.
  bool IsChairman = false;
  bool IsLeader = false;
  domain::ID EmployeeID;  // empty for the human chairman and for the system
};

}  // namespace velmar::teamtask
