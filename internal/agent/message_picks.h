// MessagePicks: the list a clean-up of a message history makes, written down as which of the input's
// messages it keeps (by index, in the new order) and which messages it makes, so that the list is
// built by moving the input's messages rather than copying them, and is the input itself when every
// message stays where it stood. A history is copied into every run of its agent; a clean-up that
// changes nothing must not cost a copy of it on top.
//
// Thread-safety: a plain value; one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "internal/domain/message.h"

namespace velmar::agent {

class MessagePicks {
 public:
  // Appends the input's message at index. An index may be kept more than once (each is a copy).
  void Keep(size_t index) { picks_.push_back({.Index = index, .Made = false}); }
  // Appends a message of the clean-up's own.
  void Add(domain::Message made);

  // The list: input unchanged when it keeps every message in place and adds none.
  std::vector<domain::Message> Apply(std::vector<domain::Message> input) &&;

 private:
  struct Pick {
    size_t Index;  // into the input, or into made_ when Made
    bool Made;
  };
  std::vector<Pick> picks_;
  std::vector<domain::Message> made_;
};

}  // namespace velmar::agent
