// The field tables through which records declare their JSON (and YAML) form, without the JSON
// library: record headers include this; only the .cpp files that encode or decode include
// internal/base/json.h, which holds the codec and its rules.
//
// A record type R declares its form once, next to its definition, with a function found by
// argument-dependent lookup:
//
//   constexpr auto JsonFields(std::type_identity<ToolResult>) {
//     using velmar::base::JsonField; using enum velmar::base::Omit;
//     return std::tuple{JsonField("toolCallId", &ToolResult::ToolCallID),
//                       JsonField("isError", &ToolResult::IsError, kEmpty)};
//   }
//
// Keys are written in the table's order. Omit::kNever writes the key always (an empty list as
// []); Omit::kEmpty leaves it out when the value is empty (IsEmptyValue); Omit::kNullWhenEmpty
// writes an empty list or map as null (a list that was never set). Fields not in the table are
// not serialised.
//
// Thread-safety: constant tables and pure functions.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "internal/base/json_value.h"
#include "internal/base/time.h"
#include "internal/base/type_traits.h"

namespace velmar::base {

enum class Omit { kNever, kEmpty, kNullWhenEmpty };

template <class R, class M>
struct JsonField {
  constexpr JsonField(std::string_view k, M R::*m, Omit o = Omit::kNever) : key(k), member(m), omit(o) {}
  std::string_view key;
  M R::*member;
  Omit omit;
};

template <class T>
concept JsonRecord = requires { JsonFields(std::type_identity<T>{}); };

// Empty text, zero, false, an empty list or map, an absent optional, a null or empty free-form
// value. Times and nested records are never empty.
template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || IsMap<T>::value) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return v.IsEmpty();
  } else if constexpr (requires { v.is_null(); }) {
    // A value of the JSON library itself (a record defined beside the codec).
    return v.is_null() || ((v.is_object() || v.is_array() || v.is_string()) && v.empty());
  } else {
    return false;
  }
}

}  // namespace velmar::base
