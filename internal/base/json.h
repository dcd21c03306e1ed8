// JSON text and the record mapping that every stored and exchanged record goes through.
//
// Text rules (EncodeJson): compact; "<", ">", "&", U+2028 and U+2029 escaped as \u003c, \u003e,
// \u0026, \u2028, \u2029; invalid UTF-8 replaced by U+FFFD (never an error: text cut at a byte limit
// may split a character); whole floats written without ".0". ParseJson replaces invalid UTF-8
// before parsing, so text from outside never fails for its bytes alone.
//
// Records: a record type R declares its JSON form once, next to its definition, with a function
// found by argument-dependent lookup:
//
//   constexpr auto JsonFields(std::type_identity<ToolResult>) {
//     using velmar::base::JsonField; using enum velmar::base::Omit;
//     return std::tuple{JsonField("toolCallId", &ToolResult::ToolCallID),
//                       JsonField("isError", &ToolResult::IsError, kEmpty)};
//   }
//
// Keys are written in the table's order. Omit::kNever writes the key always (an empty list as
// []); Omit::kEmpty leaves it out when the value is empty text, zero, false, an empty list or map or
// an absent optional; Omit::kNullWhenEmpty writes an empty list or map as null (a list that was
// never set). Times are never empty. Fields not in the table are not serialised.
//
// Supported member types: std::string, bool, integers, double, Time, nlohmann::json (any value),
// std::vector<T>, std::map<std::string, T> (keys in byte order), std::optional<T> (null when
// absent), and records with a JsonFields table.
//
// Decoding (FromJson) follows the usual decoder rules: unknown keys are ignored, a key matches a
// field exactly or else ignoring ASCII case, null clears a list, map or optional and leaves other
// members unchanged, a value of the wrong
// kind is an error naming the key. Members whose keys are absent keep the values they had, so a
// caller may fill defaults before decoding.
//
// Thread-safety: pure functions.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/base/result.h"
#include "internal/base/type_traits.h"
#include "internal/base/time.h"

namespace velmar::base {

using Json = nlohmann::ordered_json;  // keeps key order: what records write
using AnyJson = nlohmann::json;       // a free-form value: object keys sorted

// Compact text of a value under the rules above.
std::string EncodeJson(const Json& value);
std::string EncodeJson(const AnyJson& value);
// The same text indented two spaces a level, one member or element a line, no line prefix.
std::string EncodeJsonIndented(const AnyJson& value);
// Parses one JSON value (the whole text).
Result<Json> ParseJson(std::string_view text);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

AnyJson ToAnyJson(const Json& value);
Json ToOrderedJson(const AnyJson& value);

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

namespace json_detail {


template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || IsMap<T>::value) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<T, AnyJson>) {
    return v.is_null() || ((v.is_object() || v.is_array() || v.is_string()) && v.empty());
  } else {
    return false;  // times and nested records are never empty
  }
}

Error TypeError(std::string_view key, std::string_view want, const Json& got);

}  // namespace json_detail

template <class T>
Json ToJson(const T& v);
template <class T>
Status FromJson(const Json& j, T& out, std::string_view key = {});

template <class T>
Json ToJson(const T& v) {
  using namespace json_detail;
  if constexpr (JsonRecord<T>) {
    Json obj = Json::object();
    std::apply(
        [&](const auto&... field) {
          auto put = [&](const auto& f) {
            const auto& member = v.*(f.member);
            if (f.omit == Omit::kEmpty && IsEmpty(member)) return;
            if constexpr (IsVector<std::decay_t<decltype(member)>>::value ||
                          IsMap<std::decay_t<decltype(member)>>::value) {
              if (f.omit == Omit::kNullWhenEmpty && member.empty()) {
                obj[std::string(f.key)] = nullptr;
                return;
              }
            }
            obj[std::string(f.key)] = ToJson(member);
          };
          (put(field), ...);
        },
        JsonFields(std::type_identity<T>{}));
    return obj;
  } else if constexpr (std::is_same_v<T, Time>) {
    return v.FormatRFC3339Nano();
  } else if constexpr (std::is_same_v<T, AnyJson>) {
    return ToOrderedJson(v);
  } else if constexpr (IsOptional<T>::value) {
    return v ? ToJson(*v) : Json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    Json arr = Json::array();
    for (const auto& e : v) arr.push_back(ToJson(e));
    return arr;
  } else if constexpr (IsMap<T>::value) {
    Json obj = Json::object();
    for (const auto& [k, e] : v) obj[k] = ToJson(e);
    return obj;
  } else {
    return Json(v);
  }
}

namespace json_detail {

// Finds the field of a record whose key is `key`: exactly, or else ignoring ASCII case.
bool KeyMatches(std::string_view field_key, std::string_view key, bool fold);

template <class T>
Status DecodeRecord(const Json& j, T& out, std::string_view key) {
  if (!j.is_object()) return Fail(TypeError(key, "object", j));
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    Status st = Ok();
    bool matched = false;
    for (bool fold : {false, true}) {
      std::apply(
          [&](const auto&... field) {
            auto try_field = [&](const auto& f) {
              if (matched || !KeyMatches(f.key, k, fold)) return;
              matched = true;
              st = FromJson(it.value(), out.*(f.member), f.key);
            };
            (try_field(field), ...);
          },
          JsonFields(std::type_identity<T>{}));
      if (matched) break;
    }
    if (!st) return st;
  }
  return Ok();
}

}  // namespace json_detail

template <class T>
Status FromJson(const Json& j, T& out, std::string_view key) {
  using namespace json_detail;
  if (j.is_null()) {
    // As the usual decoder does: null clears lists, maps, optionals and free-form values and leaves
    // everything else as it was.
    if constexpr (IsVector<T>::value || IsMap<T>::value || IsOptional<T>::value) out = T{};
    if constexpr (std::is_same_v<T, AnyJson>) out = nullptr;
    return Ok();
  }
  if constexpr (JsonRecord<T>) {
    return DecodeRecord(j, out, key);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return Fail(TypeError(key, "string", j));
    out = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return Fail(TypeError(key, "bool", j));
    out = j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!j.is_number_integer()) return Fail(TypeError(key, "integer", j));
    if constexpr (std::is_signed_v<T>) {
      if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(std::numeric_limits<T>::max())) {
        return Fail(TypeError(key, "integer", j));
      }
      const int64_t n = j.get<int64_t>();
      if (n < int64_t(std::numeric_limits<T>::min()) || n > int64_t(std::numeric_limits<T>::max())) {
        return Fail(TypeError(key, "integer", j));
      }
      out = static_cast<T>(n);
    } else {
      // A value built in code may hold a non-negative number as a signed integer.
      if ((!j.is_number_unsigned() && j.get<int64_t>() < 0) ||
          j.get<uint64_t>() > uint64_t(std::numeric_limits<T>::max())) {
        return Fail(TypeError(key, "unsigned integer", j));
      }
      out = static_cast<T>(j.get<uint64_t>());
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) return Fail(TypeError(key, "number", j));
    out = j.get<T>();
  } else if constexpr (std::is_same_v<T, Time>) {
    if (!j.is_string()) return Fail(TypeError(key, "time", j));
    auto t = Time::ParseRFC3339(j.get_ref<const std::string&>());
    if (!t) return Fail(Error::Wrap("json: field \"" + std::string(key) + "\"", t.error()));
    out = *t;
  } else if constexpr (std::is_same_v<T, AnyJson>) {
    out = ToAnyJson(j);
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type v{};
    VELMAR_TRY(FromJson(j, v, key));
    out = std::move(v);
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return Fail(TypeError(key, "array", j));
    T list;
    list.reserve(j.size());
    for (const auto& e : j) {
      typename T::value_type v{};
      VELMAR_TRY(FromJson(e, v, key));
      list.push_back(std::move(v));
    }
    out = std::move(list);
  } else if constexpr (IsMap<T>::value) {
    if (!j.is_object()) return Fail(TypeError(key, "object", j));
    T map;
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      VELMAR_TRY(FromJson(it.value(), v, key));
      map[it.key()] = std::move(v);
    }
    out = std::move(map);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON mapping");
  }
  return Ok();
}

// A record's compact JSON text.
template <class T>
std::string ToJsonText(const T& v) {
  return EncodeJson(ToJson(v));
}

// Decodes a record from JSON text.
template <class T>
Result<T> FromJsonText(std::string_view text) {
  VELMAR_ASSIGN_OR_RETURN(Json j, ParseJson(text));
  T out{};
  VELMAR_TRY(FromJson(j, out));
  return out;
}

}  // namespace velmar::base
