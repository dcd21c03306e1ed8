// Header: the fields of an HTTP request or response, looked up without regard to case.
//
// Names are stored in their canonical form ("content-type" becomes "Content-Type"), so responses go
// out the way clients usually see them; lookups compare case-insensitively either way. A name may
// hold several values, kept in the order they were added.
//
// Thread-safety: a plain value; one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::httpserver {

// "content-type" -> "Content-Type": the first letter and every letter after a '-' upper case, the
// rest lower case. A name holding a space or another character that is not allowed in a field name
// is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

class Header {
 public:
  using Field = std::pair<std::string, std::string>;

  // Replaces every value of name with value.
  void Set(std::string_view name, std::string value);
  // Adds a value after the existing ones.
  void Add(std::string_view name, std::string value);
  // The first value of name, or "" when there is none.
  std::string Get(std::string_view name) const;
  // The same read in place, for a look that must not allocate; valid until the header changes.
  std::string_view GetView(std::string_view name) const;
  // Every value of name, in order.
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Del(std::string_view name);
  void Clear() { fields_.clear(); }
  // Makes room for n fields in all, so that adding them allocates no more room for the list.
  void Reserve(size_t n) { fields_.reserve(n); }

  // Every field in the order added, names canonical.
  const std::vector<Field>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// True when a comma-separated header value list (such as Connection) holds token, ignoring case.
bool HeaderHasToken(const Header& header, std::string_view name, std::string_view token);

}  // namespace velmar::httpserver
