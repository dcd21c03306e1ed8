// Pattern: one parsed route pattern, "[METHOD ]/path", and how two patterns relate.
//
// Path syntax: literal segments (percent-escapes decoded), "{name}" matching one non-empty segment,
// "{name...}" as the last segment matching the rest of the path (possibly empty), "{$}" as the last
// segment matching only the end of a path that ends in "/", and a trailing "/" matching that path
// and everything below it. A method of "GET" also matches HEAD.
//
// Thread-safety: immutable after parsing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"

namespace velmar::httpserver {

class Pattern {
 public:
  // Errors read `parsing "TEXT": reason`.
  static base::Result<Pattern> Parse(std::string_view text);

  const std::string& Text() const { return text_; }
  // "" when the pattern takes every method.
  const std::string& Method() const { return method_; }

  // True when the method is accepted by this pattern's method (GET accepts HEAD; "" accepts all).
  bool MatchesMethod(std::string_view method) const;
  // Matches a clean, still escaped path. On success returns the wildcard values (decoded) by name.
  std::optional<std::vector<std::pair<std::string, std::string>>> MatchPath(
      std::string_view escaped_path) const;
  // True when this pattern matches path without using a trailing multi-segment wildcard to absorb a
  // non-empty rest ("/dir/" matches "/dir/" exactly but "/dir/x" only as a subtree).
  bool MatchesExactly(std::string_view escaped_path) const;

  // The one path this pattern matches when it has no wildcard, no {$} and no trailing slash, and
  // its literals are spelled the same escaped and unescaped (letters, digits and "-._~!$&'()*+,;=:@"),
  // so that a request path without "%" matches it exactly when the two are equal; else nullopt.
  std::optional<std::string> LiteralPath() const;

  // The segments before a trailing multi-segment wildcard or slash, each its literal (decoded; "/"
  // for {$}) or nullopt for a one-segment wildcard; valid while the pattern lives.
  std::vector<std::optional<std::string_view>> FixedSegments() const;
  // Whether a multi-segment wildcard or a trailing slash ends the pattern (after FixedSegments).
  bool EndsInMulti() const { return !segments_.empty() && segments_.back().multi; }

  enum class Relation { kEquivalent, kMoreSpecific, kMoreGeneral, kOverlaps, kDisjoint };
  // How the requests this pattern matches relate to the ones other matches.
  Relation Compare(const Pattern& other) const;

 private:
  struct Segment {
    std::string text;  // the literal (decoded), "/" for {$}, or the wildcard's name
    bool wild = false;
    bool multi = false;  // {name...} or a trailing slash (then text is empty)
  };

  Relation CompareMethods(const Pattern& other) const;
  Relation ComparePaths(const Pattern& other) const;

  std::string text_;
  std::string method_;
  std::vector<Segment> segments_;
};

}  // namespace velmar::httpserver
