// Mutator: turns a corpus of inputs into new inputs by small random edits, the way coverage-blind
// fuzzers do: flip bits, insert, delete, repeat or swap spans, splice two inputs, insert tokens of
// the input's language, nest a span deeply.
//
// Deterministic for a given seed, so a run can be repeated.
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::fuzz {

class Mutator {
 public:
  explicit Mutator(uint64_t seed) : rng_(seed) {}

  // One to a few edits of input; other is a second corpus entry for splicing; tokens are pieces
  // of the input language ("{", "- ", "data:").
  std::string Mutate(std::string input, std::string_view other, const std::vector<std::string>& tokens);

  // Where a reader should split the input into reads: ascending offsets inside it.
  std::vector<size_t> SplitPoints(size_t size);

  uint64_t Below(uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

 private:
  void EditOnce(std::string& s, std::string_view other, const std::vector<std::string>& tokens);

  std::mt19937_64 rng_;
};

}  // namespace velmar::fuzz
