// YAML files as the program reads and writes them: a document tree of our own over yaml-cpp, with
// the scalar rules of YAML 1.2's core schema applied by us rather than by yaml-cpp, and a mapping
// between that tree and records that declare their form with a base::JsonFields table (the same
// table gives a record its JSON and its YAML form; the keys are the same).
//
// What reading guarantees (where yaml-cpp alone would surprise):
// - Every scalar keeps its text; conversions happen only where a record asks for a type. A text
//   field takes any scalar as it is written ("NO" stays "NO", "012" stays "012"); a bool field
//   accepts only true/false (also True, TRUE, False, FALSE); an integer field only decimal
//   digits with an optional sign ("012" is twelve; 0x1F, 1_000 and "5" in quotes are refused); a
//   floating-point field decimal numbers, .inf and .nan. A quoted scalar is always text.
// - Invalid UTF-8 in a key or a scalar is replaced by U+FFFD, as writing does.
// - A mapping that names the same key twice is an error, naming both lines.
// - Aliases are copied where they are used: no two parts of the tree share a node. A document
//   whose aliases would expand past kMaxNodes nodes is refused.
// - Errors carry the line ("yaml: line 3: model.maxOutputTokens must be an integer") and never
//   the text of a value, which may be a secret.
// What writing guarantees: every text that would read back as anything other than the same text
// (a number, a bool, null, text with leading blanks, control characters, ": " and the like) is
// written in double quotes, except text of several lines that fits a literal block ("|", with the
// chomping that keeps its final line breaks exactly); empty lists and mappings are written as []
// and {}; the layout is block style with an indentation of two spaces. Reading what was written
// gives the same tree of values.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/json_value.h"
#include "internal/base/result.h"
#include "internal/base/type_traits.h"
#include "internal/base/time.h"

namespace velmar::yamlfile {

// Documents larger than this, once aliases are expanded, are refused.
inline constexpr size_t kMaxNodes = 100'000;

struct Node {
  enum class Kind { kNull, kScalar, kSequence, kMapping };

  Kind kind = Kind::kNull;
  // A scalar's text. `quoted` is true for a quoted or block scalar, or one tagged !!str: text
  // that no rule turns into a number, bool or null.
  std::string text;
  bool quoted = false;
  std::vector<Node> items;                            // a sequence's items
  std::vector<std::pair<std::string, Node>> entries;  // a mapping's entries, in document order
  int line = 0;                                       // 1-based line in the parsed text; 0 if built

  static Node Null() { return Node{}; }
  static Node String(std::string text);  // a text value
  static Node Plain(std::string text);   // a number, bool or null written as is
  static Node Sequence() { return Node{.kind = Kind::kSequence}; }
  static Node Mapping() { return Node{.kind = Kind::kMapping}; }

  bool IsNull() const { return kind == Kind::kNull; }
  // The value under key in a mapping, or nullptr (also for any other kind of node).
  const Node* Find(std::string_view key) const;
  Node* Find(std::string_view key);
  // Removes key from a mapping; false when it was not there.
  bool Remove(std::string_view key);
  // Adds key with value at the end of a mapping, or replaces the value of an existing key.
  void Set(std::string key, Node value);

  bool operator==(const Node& other) const;  // same values; positions are not compared
};

// Parses the first document of text. An empty document (no text, only comments) is a null node.
base::Result<Node> Parse(std::string_view text);

// The document's text, ending in a line feed.
std::string Emit(const Node& root);

// True when text written without quotes reads back as the same text.
bool IsSafePlainText(std::string_view text);

// The scalar conversions above. path names the value in errors ("model.temperature").
base::Result<bool> ReadBool(const Node& node, std::string_view path);
base::Result<int64_t> ReadInt(const Node& node, std::string_view path);
base::Result<double> ReadDouble(const Node& node, std::string_view path);
base::Result<std::string> ReadText(const Node& node, std::string_view path);

// A free-form value: plain scalars resolved by the core schema (null, true/false, decimal
// integers, floats, else text), quoted scalars text, sequences arrays, mappings objects.
base::JsonValue ToJsonValue(const Node& node);
Node FromJsonValue(const base::JsonValue& value);

// The text of a double as written: the shortest that reads back the same, with ".0" on whole
// numbers, and .inf, -.inf, .nan.
std::string FormatDouble(double v);

base::Error TypeError(const Node& node, std::string_view path, std::string_view want);

// ---- Records ----
//
// Decode applies a mapping over a record as a YAML decoder does: keys present (matched exactly)
// replace the members' values, keys missing leave them as they were, unknown keys are ignored. A
// nested record is decoded into the member's current value; a list or map is replaced whole, its
// elements decoded from their empty values. A null value clears a list, map or optional and leaves
// anything else unchanged. Encode writes the fields in table order; Omit::kEmpty fields are left
// out when empty; others always written (an empty list as [], an absent optional as null).

template <class T>
base::Status Decode(const Node& node, T& out, const std::string& path = "");
template <class T>
Node Encode(const T& value);

namespace detail {

using base::IsMap;
using base::IsOptional;
using base::IsVector;

inline std::string Join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

}  // namespace detail

template <class T>
base::Status Decode(const Node& node, T& out, const std::string& path) {
  using namespace detail;
  if (node.IsNull()) {
    if constexpr (IsVector<T>::value || IsMap<T>::value || IsOptional<T>::value) out = T{};
    if constexpr (std::is_same_v<T, base::JsonValue>) out = base::JsonValue();
    return base::Ok();
  }
  if constexpr (base::JsonRecord<T>) {
    if (node.kind != Node::Kind::kMapping) return base::Fail(TypeError(node, path, "a mapping"));
    for (const auto& [key, value] : node.entries) {
      base::Status st = base::Ok();
      std::apply(
          [&](const auto&... field) {
            auto try_field = [&](const auto& f) {
              if (!st || f.key != key) return;
              st = Decode(value, out.*(f.member), Join(path, key));
            };
            (try_field(field), ...);
          },
          JsonFields(std::type_identity<T>{}));
      VELMAR_TRY(st);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    VELMAR_ASSIGN_OR_RETURN(out, ReadText(node, path));
  } else if constexpr (std::is_same_v<T, bool>) {
    VELMAR_ASSIGN_OR_RETURN(out, ReadBool(node, path));
  } else if constexpr (std::is_integral_v<T>) {
    VELMAR_ASSIGN_OR_RETURN(const int64_t n, ReadInt(node, path));
    if (n < int64_t(std::numeric_limits<T>::min()) ||
        (n > 0 && uint64_t(n) > uint64_t(std::numeric_limits<T>::max()))) {
      return base::Fail(TypeError(node, path, "an integer in range"));
    }
    out = static_cast<T>(n);
  } else if constexpr (std::is_floating_point_v<T>) {
    VELMAR_ASSIGN_OR_RETURN(const double d, ReadDouble(node, path));
    out = static_cast<T>(d);
  } else if constexpr (std::is_same_v<T, base::Time>) {
    VELMAR_ASSIGN_OR_RETURN(const std::string text, ReadText(node, path));
    auto t = base::Time::ParseRFC3339(text);
    if (!t) return base::Fail(TypeError(node, path, "a time"));
    out = *t;
  } else if constexpr (std::is_same_v<T, base::JsonValue>) {
    out = ToJsonValue(node);
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type v = out.has_value() ? *out : typename T::value_type{};
    VELMAR_TRY(Decode(node, v, path));
    out = std::move(v);
  } else if constexpr (IsVector<T>::value) {
    if (node.kind != Node::Kind::kSequence) return base::Fail(TypeError(node, path, "a list"));
    T list;
    list.reserve(node.items.size());
    for (size_t i = 0; i < node.items.size(); ++i) {
      typename T::value_type v{};
      VELMAR_TRY(Decode(node.items[i], v, path + "[" + std::to_string(i) + "]"));
      list.push_back(std::move(v));
    }
    out = std::move(list);
  } else if constexpr (IsMap<T>::value) {
    if (node.kind != Node::Kind::kMapping) return base::Fail(TypeError(node, path, "a mapping"));
    T map;
    for (const auto& [key, value] : node.entries) {
      typename T::mapped_type v{};
      VELMAR_TRY(Decode(value, v, Join(path, key)));
      map[key] = std::move(v);
    }
    out = std::move(map);
  } else {
    static_assert(sizeof(T) == 0, "type has no YAML mapping");
  }
  return base::Ok();
}

template <class T>
Node Encode(const T& value) {
  using namespace detail;
  if constexpr (base::JsonRecord<T>) {
    Node map = Node::Mapping();
    std::apply(
        [&](const auto&... field) {
          auto put = [&](const auto& f) {
            const auto& member = value.*(f.member);
            if (f.omit == base::Omit::kEmpty && base::IsEmptyValue(member)) return;
            map.entries.emplace_back(std::string(f.key), Encode(member));
          };
          (put(field), ...);
        },
        JsonFields(std::type_identity<T>{}));
    return map;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Node::String(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Node::Plain(value ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    return Node::Plain(std::to_string(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return Node::Plain(FormatDouble(static_cast<double>(value)));
  } else if constexpr (std::is_same_v<T, base::Time>) {
    return Node::String(value.FormatRFC3339Nano());
  } else if constexpr (std::is_same_v<T, base::JsonValue>) {
    return FromJsonValue(value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? Encode(*value) : Node::Null();
  } else if constexpr (IsVector<T>::value) {
    Node seq = Node::Sequence();
    seq.items.reserve(value.size());
    for (const auto& e : value) seq.items.push_back(Encode(e));
    return seq;
  } else if constexpr (IsMap<T>::value) {
    Node map = Node::Mapping();
    for (const auto& [k, e] : value) map.entries.emplace_back(k, Encode(e));
    return map;
  } else {
    static_assert(sizeof(T) == 0, "type has no YAML mapping");
  }
}

// A record read from YAML text over the given starting value (its defaults).
template <class T>
base::Status DecodeText(std::string_view text, T& out) {
  VELMAR_ASSIGN_OR_RETURN(const Node root, Parse(text));
  return Decode(root, out);
}

}  // namespace velmar::yamlfile
