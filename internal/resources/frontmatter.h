// The small front-matter header of the built-in Markdown resources and of skill files:
//
//   ---
//   name: 负责人
//   toolGroups:
//     - team
//     - web
//   userVisible: false
//   ---
//   body text
//
// One level of "key: value" lines only, no nesting. A block of "- " items under a key with an
// empty value is held as the items joined by "," (no spaces); lines starting with "#" and blank
// lines are skipped and do not end such a block. Values lose surrounding white space and every
// quote character at both ends; text after a "#" within a line stays part of the value. Keys are
// case-sensitive, and a later line of the same key overwrites an earlier one.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::resources {

class Frontmatter {
 public:
  Frontmatter() = default;
  explicit Frontmatter(std::map<std::string, std::string> values) : values_(std::move(values)) {}

  // The value of the first key whose value, trimmed, is not empty, trimmed; empty when none is.
  // The keys are the accepted spellings of one key, in order; a key present with an empty value
  // counts as missing.
  std::string Get(std::initializer_list<std::string_view> keys) const;
  // The first non-empty value (as Get), lower-cased: "true", "yes" and "1" give true, any other
  // value false; no value gives the default.
  bool GetBool(std::initializer_list<std::string_view> keys, bool default_value) const;
  // The first non-empty value (as Get) as a list: one leading "[" and one trailing "]" removed,
  // split on every ",", each part trimmed of blanks and quotes, empty parts dropped; order and
  // repeats kept. So "[a, 'b']", "a,b" and a block of "- " items give the same list.
  std::vector<std::string> GetList(std::initializer_list<std::string_view> keys) const;

  const std::map<std::string, std::string>& Values() const { return values_; }
  bool operator==(const Frontmatter&) const = default;

 private:
  std::map<std::string, std::string> values_;
};

struct FrontmatterDocument {
  Frontmatter Header;
  std::string Body;
};

// Splits a file into its header and its body. The trimmed text has a header only when it starts
// with "---" and a later line starts with "---"; the body is everything after that line's first
// three characters, trimmed (so the rest of the closing line belongs to the body). Otherwise the
// header is empty and the body is the whole trimmed text.
FrontmatterDocument ParseFrontmatter(std::string_view text);

// Reads the lines of a header (the text between the two "---" lines).
Frontmatter ParseSimpleYAML(std::string_view header);

// White space trimmed, then every '"' and '\'' removed from both ends.
std::string TrimYAMLScalar(std::string_view text);

}  // namespace velmar::resources
