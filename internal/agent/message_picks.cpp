/*
 * Records picks as indices and leaves it to Apply to decide between handing back the input itself
 * and building a new list from moved and copied messages.
 */
#include "internal/agent/message_picks.h"

#include <utility>

namespace velmar::agent {

void MessagePicks::Add(domain::Message made) {
  picks_.push_back({.Index = made_.size(), .Made = true});
  made_.push_back(std::move(made));
}

std::vector<domain::Message> MessagePicks::Apply(std::vector<domain::Message> input) && {
  bool in_place = made_.empty() && picks_.size() == input.size();
  for (size_t i = 0; in_place && i < picks_.size(); ++i) in_place = picks_[i].Index == i;
  if (in_place) return input;

  // Each kept message is moved at its last use and copied before it.
  std::vector<size_t> uses(input.size(), 0);
  for (const Pick& pick : picks_) {
    if (!pick.Made) ++uses[pick.Index];
  }
  std::vector<domain::Message> out;
  out.reserve(picks_.size());
  // With picks 1, 0, 1, 2, uses[1] starts at 2: the first pick of 1 copies, and the second brings
  // the count to 0 and moves.
  for (const Pick& pick : picks_) {
    if (pick.Made) {
      out.push_back(std::move(made_[pick.Index]));
    } else if (--uses[pick.Index] == 0) {
      out.push_back(std::move(input[pick.Index]));
    } else {
      out.push_back(input[pick.Index]);
    }
  }
  return out;
}

}  // namespace velmar::agent
