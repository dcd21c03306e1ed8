// JSON texts nested to a given depth: what the depth-bound tests of every decoder feed in.
#pragma once

#include <string>

namespace velmar::testsupport {

// depth arrays around one number: "[[[1]]]" for 3.
inline std::string NestedJsonArrays(int depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// depth objects, each holding the next under "k": {"k":{"k":1}} for 2.
inline std::string NestedJsonObjects(int depth) {
  std::string text;
  text.reserve(depth * 6 + 1);
  for (int i = 0; i < depth; ++i) text += "{\"k\":";
  text += "1";
  text.append(depth, '}');
  return text;
}

}  // namespace velmar::testsupport
