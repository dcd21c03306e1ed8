// Test helper of the model clients: everything a stream yields, as compact JSON chunks followed by
// "EOF" or "ERR: " and the error's text.
#pragma once

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/llm/model.h"

namespace velmar::llm::testing {

inline std::vector<std::string> Drain(Stream& s) {
  std::vector<std::string> out;
  for (;;) {
    auto c = s.Recv();
    if (!c) {
      out.push_back(c.error().Is(kEndOfStream) ? "EOF" : "ERR: " + c.error().Text());
      return out;
    }
    out.push_back(base::ToJsonText(*c));
  }
}

}  // namespace velmar::llm::testing
