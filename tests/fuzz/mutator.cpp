#include "tests/fuzz/mutator.h"

#include <algorithm>

namespace velmar::fuzz {

std::string Mutator::Mutate(std::string input, std::string_view other, const std::vector<std::string>& tokens) {
  const uint64_t edits = 1 + Below(4);
  for (uint64_t i = 0; i < edits; ++i) EditOnce(input, other, tokens);
  // Inputs stay small enough for many runs a second; the bounds under test are exercised by
  // nesting and repetition, not by size alone.
  constexpr size_t kMaxInput = 64 << 10;
  if (input.size() > kMaxInput) input.resize(kMaxInput);
  return input;
}

void Mutator::EditOnce(std::string& s, std::string_view other, const std::vector<std::string>& tokens) {
  const size_t at = Below(s.size() + 1);
  switch (Below(9)) {
    case 0:  // flip a bit
      if (!s.empty()) s[Below(s.size())] ^= static_cast<char>(1u << Below(8));
      break;
    case 1:  // a random byte
      s.insert(at, 1, static_cast<char>(Below(256)));
      break;
    case 2:  // delete a span
      if (!s.empty()) s.erase(at == s.size() ? at - 1 : at, 1 + Below(16));
      break;
    case 3:  // repeat a span
      if (!s.empty()) {
        const size_t from = Below(s.size());
        const std::string span = s.substr(from, 1 + Below(32));
        const uint64_t times = 1 + Below(Below(8) == 0 ? 2000 : 8);
        std::string repeated;
        for (uint64_t i = 0; i < times; ++i) repeated += span;
        s.insert(at, repeated);
      }
      break;
    case 4:  // splice a part of another input
      if (!other.empty()) {
        const size_t from = Below(other.size());
        s.insert(at, other.substr(from, 1 + Below(other.size() - from)));
      }
      break;
    case 5:
    case 6:  // a token of the language
      if (!tokens.empty()) s.insert(at, tokens[Below(tokens.size())]);
      break;
    case 7: {  // nest: open and close tokens around a span, many times
      if (tokens.size() < 2) break;
      const std::string& open = tokens[Below(tokens.size())];
      const uint64_t depth = 1 + Below(Below(4) == 0 ? 3000 : 20);
      std::string prefix, suffix;
      for (uint64_t i = 0; i < depth; ++i) prefix += open;
      for (uint64_t i = 0; i < depth; ++i) suffix += open == "[" ? "]" : open == "{" ? "}" : "";
      s.insert(at, prefix);
      s.insert(std::min(s.size(), at + prefix.size() + Below(8)), suffix);
      break;
    }
    default:  // overwrite a byte with a boundary value
      if (!s.empty()) {
        static constexpr char kBytes[] = {'\0', '\n', '\r', '"', '\\', '\x7f', '\x80', '\xff', ':', ' '};
        s[Below(s.size())] = kBytes[Below(sizeof kBytes)];
      }
      break;
  }
}

std::vector<size_t> Mutator::SplitPoints(size_t size) {
  std::vector<size_t> points;
  if (size < 2) return points;
  const uint64_t n = Below(8);
  for (uint64_t i = 0; i < n; ++i) points.push_back(1 + Below(size - 1));
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

}  // namespace velmar::fuzz
