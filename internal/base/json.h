// JSON text and the record mapping that every stored and exchanged record goes through.
//
// Text rules (EncodeJson): compact; "<", ">", "&", U+2028 and U+2029 escaped as \u003c, \u003e,
// \u0026, \u2028, \u2029; invalid UTF-8 replaced by U+FFFD (never an error: text cut at a byte limit
// may split a character); whole floats written without ".0". ParseJson replaces invalid UTF-8
// before parsing, so text from outside never fails for its bytes alone.
//
// Bounds: every parse refuses objects and arrays nested deeper than kMaxJsonDepth before building
// anything that deep, so no later step (conversion, copy, dump) recurses without bound. A value
// built in code past that depth is cut there (the deeper part becomes null) by ToAnyJson,
// ToOrderedJson and EncodeJson. Parse errors name the byte offset where the text stopped being
// JSON, never the text itself, which may be a secret.
//
// Records declare their form with a field table (internal/base/json_fields.h). Headers do not
// include this file: they name the value types through internal/base/json_fwd.h and hold values
// as JsonValue, so that only the .cpp files that build, read or encode JSON compile the library.
//
// Supported member types: std::string, bool, integers, double, Time, JsonValue and AnyJson (any
// value), std::vector<T>, std::map<std::string, T> (keys in byte order), std::optional<T> (null
// when absent), and records with a JsonFields table.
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

#include "internal/base/json_fields.h"
#include "internal/base/json_fwd.h"
#include "internal/base/json_value.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/base/type_traits.h"

namespace velmar::base {

// How deeply objects and arrays may nest in a parsed value.
inline constexpr int kMaxJsonDepth = 512;

// Compact text of a value under the rules above.
std::string EncodeJson(const Json& value);
std::string EncodeJson(const AnyJson& value);
// The same text indented two spaces a level, one member or element a line, no line prefix.
std::string EncodeJsonIndented(const AnyJson& value);
std::string EncodeJsonIndented(const Json& value);
// Parses one JSON value (the whole text). Errors: "invalid JSON at byte N", "unexpected end of
// JSON input", "JSON nested deeper than 512 levels".
Result<Json> ParseJson(std::string_view text);
Result<AnyJson> ParseAnyJson(std::string_view text);
// ParseAnyJson, except that an integer beyond the 64-bit range, which the library would round
// through a double, comes back as a string of its digits exactly as received (-123… included).
// For outside answers whose long numbers are identifiers: two of them differing in the last digit
// stay two.
Result<AnyJson> ParseAnyJsonKeepingLongIntegers(std::string_view text);
// The JSON value at the start of text; what follows it is not read (a request body that holds
// more than one value). Errors as ParseJson's.
Result<Json> ParseFirstJson(std::string_view text);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

AnyJson ToAnyJson(const Json& value);
Json ToOrderedJson(const AnyJson& value);
// A record's map of free-form values (a tool call's arguments, metadata) as one object.
AnyJson ToAnyJson(const std::map<std::string, JsonValue>& members);

// The content of a JsonValue (see internal/base/json_value.h).
struct JsonValue::Content {
  AnyJson value;
};

template <JsonLibraryValueSource T>
JsonValue::JsonValue(T&& value) {
  AnyJson v;
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, Json>) {
    v = ToAnyJson(value);
  } else {
    v = AnyJson(std::forward<T>(value));
  }
  if (!v.is_null()) content_ = std::make_shared<const Content>(Content{std::move(v)});
}

inline const auto& JsonValue::Get() const {
  static const AnyJson kNull;
  return content_ ? content_->value : kNull;
}

// Either value type of the JSON library: what FromJson decodes from.
template <class J>
concept JsonLibraryValue = std::is_same_v<J, Json> || std::is_same_v<J, AnyJson>;

namespace json_detail {

// "object", "array", "string", "bool", "number" or "null".
std::string_view KindName(const Json& j);
std::string_view KindName(const AnyJson& j);
Error TypeError(std::string_view key, std::string_view want, std::string_view got_kind);

}  // namespace json_detail

template <class T>
Json ToJson(const T& v);
template <class T, JsonLibraryValue J>
Status FromJson(const J& j, T& out, std::string_view key = {});

template <class T>
Json ToJson(const T& v) {
  using namespace json_detail;
  if constexpr (JsonRecord<T>) {
    Json obj = Json::object();
    std::apply(
        [&](const auto&... field) {
          auto put = [&](const auto& f) {
            const auto& member = v.*(f.member);
            if (f.omit == Omit::kEmpty && IsEmptyValue(member)) return;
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
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return ToOrderedJson(v.Get());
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

template <class T, class J>
Status DecodeRecord(const J& j, T& out, std::string_view key) {
  if (!j.is_object()) return Fail(TypeError(key, "object", KindName(j)));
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

template <class T, JsonLibraryValue J>
Status FromJson(const J& j, T& out, std::string_view key) {
  using namespace json_detail;
  if (j.is_null()) {
    // As the usual decoder does: null clears lists, maps, optionals and free-form values and leaves
    // everything else as it was.
    if constexpr (IsVector<T>::value || IsMap<T>::value || IsOptional<T>::value) out = T{};
    if constexpr (std::is_same_v<T, AnyJson>) out = nullptr;
    if constexpr (std::is_same_v<T, JsonValue>) out = JsonValue();
    return Ok();
  }
  if constexpr (JsonRecord<T>) {
    return DecodeRecord(j, out, key);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return Fail(TypeError(key, "string", KindName(j)));
    out = j.template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return Fail(TypeError(key, "bool", KindName(j)));
    out = j.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!j.is_number_integer()) return Fail(TypeError(key, "integer", KindName(j)));
    if constexpr (std::is_signed_v<T>) {
      if (j.is_number_unsigned() && j.template get<uint64_t>() > uint64_t(std::numeric_limits<T>::max())) {
        return Fail(TypeError(key, "integer", KindName(j)));
      }
      const int64_t n = j.template get<int64_t>();
      if (n < int64_t(std::numeric_limits<T>::min()) || n > int64_t(std::numeric_limits<T>::max())) {
        return Fail(TypeError(key, "integer", KindName(j)));
      }
      out = static_cast<T>(n);
    } else {
      // A value built in code may hold a non-negative number as a signed integer.
      if ((!j.is_number_unsigned() && j.template get<int64_t>() < 0) ||
          j.template get<uint64_t>() > uint64_t(std::numeric_limits<T>::max())) {
        return Fail(TypeError(key, "unsigned integer", KindName(j)));
      }
      out = static_cast<T>(j.template get<uint64_t>());
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) return Fail(TypeError(key, "number", KindName(j)));
    out = j.template get<T>();
  } else if constexpr (std::is_same_v<T, Time>) {
    if (!j.is_string()) return Fail(TypeError(key, "time", KindName(j)));
    auto t = Time::ParseRFC3339(j.template get_ref<const std::string&>());
    if (!t) return Fail(Error::Wrap("json: field \"" + std::string(key) + "\"", t.error()));
    out = *t;
  } else if constexpr (std::is_same_v<T, AnyJson>) {
    if constexpr (std::is_same_v<J, Json>) {
      out = ToAnyJson(j);
    } else {
      out = j;
    }
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    out = JsonValue(j);
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type v{};
    VELMAR_TRY(FromJson(j, v, key));
    out = std::move(v);
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return Fail(TypeError(key, "array", KindName(j)));
    T list;
    list.reserve(j.size());
    for (const auto& e : j) {
      typename T::value_type v{};
      VELMAR_TRY(FromJson(e, v, key));
      list.push_back(std::move(v));
    }
    out = std::move(list);
  } else if constexpr (IsMap<T>::value) {
    if (!j.is_object()) return Fail(TypeError(key, "object", KindName(j)));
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
