/*
 * Parses route patterns into a method and a list of segments, matches request paths against them,
 * and works out how two patterns relate. Parse establishes what the other methods rely on: a multi
 * segment comes last, and {$} is stored as the literal "/". MatchPath walks the segments and the
 * escaped path side by side, decoding each piece after it has been split off. Compare derives a
 * relation for the methods and one for each pair of segments, and folds them together with
 * Combine.
 */
#include "internal/httpserver/pattern.h"

#include <algorithm>
#include <set>

#include "internal/httpserver/url.h"

namespace velmar::httpserver {
namespace {

using Relation = Pattern::Relation;

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Bytes from 0x80 up count as letters, so UTF-8 names pass; the cast is needed because char may be
// signed. A digit may not come first: "a1" is valid, "1a" is not.
bool ValidWildcardName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// Decodes an escaped segment; a malformed escape leaves it as written.
std::string SegmentValue(std::string_view escaped) {
  auto decoded = PathUnescape(escaped);
  return decoded ? std::move(*decoded) : std::string(escaped);
}

Relation Inverse(Relation r) {
  switch (r) {
    case Relation::kMoreSpecific:
      return Relation::kMoreGeneral;
    case Relation::kMoreGeneral:
      return Relation::kMoreSpecific;
    default:
      return r;
  }
}

// The relation of two patterns from the relations of two independent parts of them.
Relation Combine(Relation a, Relation b) {
  // Disjoint wins over everything, since a request must satisfy both parts. Opposite directions
  // give an overlap: for "/a/{x}" and "/{y}/b" the first segment is more specific and the second
  // more general, so both match "/a/b" while each also matches paths the other does not.
  switch (a) {
    case Relation::kEquivalent:
      return b;
    case Relation::kDisjoint:
      return Relation::kDisjoint;
    case Relation::kOverlaps:
      return b == Relation::kDisjoint ? Relation::kDisjoint : Relation::kOverlaps;
    case Relation::kMoreSpecific:
    case Relation::kMoreGeneral:
      if (b == Relation::kEquivalent) return a;
      if (b == Inverse(a)) return Relation::kOverlaps;
      return b;
  }
  return Relation::kDisjoint;
}

}  // namespace

base::Result<Pattern> Pattern::Parse(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return base::Fail("parsing \"" + std::string(text) + "\": " + std::string(reason));
  };
  if (text.empty()) return fail("empty pattern");
  Pattern p;
  p.text_ = std::string(text);
  std::string_view rest = text;
  // The first blank ends the method, so a path cannot contain a raw one: "/a b" is read as the
  // method "/a" and refused, because "/" is no token character.
  if (size_t sp = rest.find_first_of(" \t"); sp != std::string_view::npos) {
    p.method_ = std::string(rest.substr(0, sp));
    rest.remove_prefix(sp + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (p.method_.empty() || !std::all_of(p.method_.begin(), p.method_.end(), IsTokenChar)) {
      return fail("invalid method \"" + p.method_ + "\"");
    }
  }
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return fail("host/path missing /");
  if (slash != 0) return fail("patterns with a host are not supported");
  // Matching expects clean paths, so an unclean pattern would sit there unmatched. The check is
  // skipped for CONNECT and for patterns without a method, which accept CONNECT too.
  if (!p.method_.empty() && p.method_ != "CONNECT" && CleanPath(rest) != rest) {
    return fail("non-CONNECT pattern with unclean path can never match");
  }
  std::set<std::string, std::less<>> seen;
  while (!rest.empty()) {
    // rest begins with "/" at the top of each round: the checks above ensure it for the first, and
    // the cut at the next slash for the others.
    rest.remove_prefix(1);  // the '/'
    if (rest.empty()) {
      // A trailing slash becomes a nameless multi wildcard, so "/dir/" is stored as "dir" plus
      // this segment. MatchPath reports no value for it.
      p.segments_.push_back({"", true, true});
      break;
    }
    size_t end = rest.find('/');
    std::string_view seg = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    size_t brace = seg.find('{');
    if (brace == std::string_view::npos) {
      p.segments_.push_back({SegmentValue(seg), false, false});
      continue;
    }
    if (brace != 0) return fail("bad wildcard segment (must start with '{')");
    // seg starts with "{" here, so a final "}" means at least two characters and the subtraction
    // below cannot wrap.
    if (seg.back() != '}') return fail("bad wildcard segment (must end with '}')");
    std::string_view name = seg.substr(1, seg.size() - 2);
    if (name == "$") {
      if (!rest.empty()) return fail("{$} not at end");
      p.segments_.push_back({"/", false, false});
      break;
    }
    bool multi = name.ends_with("...");
    if (multi) name.remove_suffix(3);
    // The dots are removed first, so "{...}" is reported as an empty wildcard.
    if (multi && !rest.empty()) return fail("{...} wildcard not at end");
    if (name.empty()) return fail("empty wildcard");
    if (!ValidWildcardName(name)) return fail("bad wildcard name \"" + std::string(name) + "\"");
    if (!seen.emplace(name).second) return fail("duplicate wildcard name \"" + std::string(name) + "\"");
    p.segments_.push_back({std::string(name), true, multi});
  }
  return p;
}

bool Pattern::MatchesMethod(std::string_view method) const {
  return method_.empty() || method_ == method || (method == "HEAD" && method_ == "GET");
}

std::optional<std::vector<std::pair<std::string, std::string>>> Pattern::MatchPath(
    std::string_view path) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (const Segment& seg : segments_) {
    // Must be tested before wild, which is set on multi segments as well.
    if (seg.multi) {
      // The rest of the path, without its leading slash; a path that has ended has no rest.
      if (path.empty()) return std::nullopt;
      if (!seg.text.empty()) values.emplace_back(seg.text, SegmentValue(path.substr(1)));
      return values;
    }
    if (path.empty()) return std::nullopt;
    std::string_view raw;
    std::string value;
    if (path == "/") {
      value = "/";  // the empty segment after a final slash, spelled as {$} spells it
      path = {};
    } else {
      path.remove_prefix(1);
      size_t end = path.find('/');
      // Splitting happens on the escaped text, so an escaped slash stays inside its segment:
      // "a%2Fb" is one segment with the value "a/b".
      raw = path.substr(0, end);
      path = end == std::string_view::npos ? std::string_view() : path.substr(end);
      value = SegmentValue(raw);
    }
    if (seg.wild) {
      // An escaped "%2F" also decodes to "/", but its raw text is not empty; that tells it from
      // the final slash and lets a wildcard take it.
      if (value == "/" && raw.empty()) return std::nullopt;  // a wildcard never matches the final slash
      values.emplace_back(seg.text, std::move(value));
    } else if (seg.text != value) {
      return std::nullopt;
    }
  }
  if (!path.empty()) return std::nullopt;
  return values;
}

std::optional<std::string> Pattern::LiteralPath() const {
  static constexpr std::string_view kSameEscaped =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~!$&'()*+,;=:@";
  if (segments_.empty()) return std::nullopt;
  std::string path;
  for (const Segment& seg : segments_) {
    // The set has no "/", so the "/" stored for {$} is rejected here too, as is a literal that
    // decoded to a space or a "%".
    if (seg.wild || seg.multi || seg.text.find_first_not_of(kSameEscaped) != std::string::npos) return std::nullopt;
    path += "/" + seg.text;
  }
  return path;
}

std::vector<std::optional<std::string_view>> Pattern::FixedSegments() const {
  std::vector<std::optional<std::string_view>> fixed;
  for (const Segment& seg : segments_) {
    if (seg.multi) break;
    // The views point into segments_, so they copy no text.
    fixed.push_back(seg.wild ? std::nullopt : std::optional<std::string_view>(seg.text));
  }
  return fixed;
}

bool Pattern::MatchesExactly(std::string_view path) const {
  if (!MatchPath(path)) return false;
  if (segments_.empty() || !segments_.back().multi) return true;
  if (path.empty() || path.back() != '/') return false;
  // A multi pattern matches exactly when its wildcard took nothing, that is, when the path has one
  // slash per segment. "/dir/" has two segments: the path "/dir/" has two slashes and passes,
  // "/dir/x/" has three and does not.
  return static_cast<size_t>(std::count(path.begin(), path.end(), '/')) == segments_.size();
}

Pattern::Relation Pattern::Compare(const Pattern& other) const {
  Relation methods = CompareMethods(other);
  if (methods == Relation::kDisjoint) return Relation::kDisjoint;
  return Combine(methods, ComparePaths(other));
}

Pattern::Relation Pattern::CompareMethods(const Pattern& other) const {
  if (method_ == other.method_) return Relation::kEquivalent;
  if (method_.empty()) return Relation::kMoreGeneral;
  if (other.method_.empty()) return Relation::kMoreSpecific;
  // Mirrors MatchesMethod, where a GET pattern also takes HEAD requests.
  if (method_ == "GET" && other.method_ == "HEAD") return Relation::kMoreGeneral;
  if (method_ == "HEAD" && other.method_ == "GET") return Relation::kMoreSpecific;
  return Relation::kDisjoint;
}

Pattern::Relation Pattern::ComparePaths(const Pattern& other) const {
  const auto& a = segments_;
  const auto& b = other.segments_;
  bool a_multi = !a.empty() && a.back().multi;
  bool b_multi = !b.empty() && b.back().multi;
  // Without a multi segment a pattern matches one fixed number of segments, so different lengths
  // share no path.
  if (a.size() != b.size() && !a_multi && !b_multi) return Relation::kDisjoint;
  Relation rel = Relation::kEquivalent;
  size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) {
    const Segment& s1 = a[i];
    const Segment& s2 = b[i];
    Relation seg;
    if (s1.multi && s2.multi) {
      seg = Relation::kEquivalent;
    } else if (s1.multi) {
      seg = Relation::kMoreGeneral;
    } else if (s2.multi) {
      seg = Relation::kMoreSpecific;
    } else if (s1.wild && s2.wild) {
      seg = Relation::kEquivalent;
    } else if (s1.wild) {
      // A one-segment wildcard refuses the final slash in MatchPath, so it has nothing in common
      // with {$}.
      seg = s2.text == "/" ? Relation::kDisjoint : Relation::kMoreGeneral;
    } else if (s2.wild) {
      seg = s1.text == "/" ? Relation::kDisjoint : Relation::kMoreSpecific;
    } else {
      seg = s1.text == s2.text ? Relation::kEquivalent : Relation::kDisjoint;
    }
    rel = Combine(rel, seg);
    if (rel == Relation::kDisjoint) return rel;
  }
  if (i == a.size() && i == b.size()) return rel;
  // One pattern is longer: only a trailing multi on the shorter one can still cover the rest.
  if (a.size() < b.size() && a_multi) return Combine(rel, Relation::kMoreGeneral);
  if (b.size() < a.size() && b_multi) return Combine(rel, Relation::kMoreSpecific);
  // The longer pattern asks for a segment the shorter cannot supply: "/a" and "/a/" end here, as
  // "/a/" does not match "/a".
  return Relation::kDisjoint;
}

}  // namespace velmar::httpserver
