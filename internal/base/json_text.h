// A record's JSON text written straight from its field table: the same bytes as
// EncodeJson(ToJson(v)) (json.h's text rules), without building the library's tree of values
// first and without a second pass over the text. For answers that are long lists of records,
// where that tree and that pass cost more than reading the records did.
//
// Members are written as ToJson would write them; free-form values (JsonValue, AnyJson, the
// library's own values) and any other type go through ToJson and EncodeJson as before.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "internal/base/json.h"

namespace velmar::base {

namespace json_detail {

// A string's JSON text, quotes included.
void AppendString(std::string& out, std::string_view s);
// A float's JSON text (null for NaN and the infinities, as the library writes them).
void AppendFloat(std::string& out, double v);

}  // namespace json_detail

// Appends the compact JSON text of v.
template <class T>
void AppendJsonText(std::string& out, const T& v) {
  using namespace json_detail;
  if constexpr (JsonRecord<T>) {
    out += '{';
    bool first = true;
    std::apply(
        [&](const auto&... field) {
          auto put = [&](const auto& f) {
            const auto& member = v.*(f.member);
            if (f.omit == Omit::kEmpty && IsEmptyValue(member)) return;
            if (!first) out += ',';
            first = false;
            AppendString(out, f.key);
            out += ':';
            if constexpr (IsVector<std::decay_t<decltype(member)>>::value ||
                          IsMap<std::decay_t<decltype(member)>>::value) {
              if (f.omit == Omit::kNullWhenEmpty && member.empty()) {
                out += "null";
                return;
              }
            }
            AppendJsonText(out, member);
          };
          (put(field), ...);
        },
        JsonFields(std::type_identity<T>{}));
    out += '}';
  } else if constexpr (std::is_same_v<T, std::string>) {
    AppendString(out, v);
  } else if constexpr (std::is_same_v<T, Time>) {
    AppendString(out, v.FormatRFC3339Nano());
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    AppendFloat(out, double(v));
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      AppendJsonText(out, *v);
    } else {
      out += "null";
    }
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ',';
      AppendJsonText(out, v[i]);
    }
    out += ']';
  } else if constexpr (IsMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out += ',';
      first = false;
      AppendString(out, k);
      out += ':';
      AppendJsonText(out, e);
    }
    out += '}';
  } else {
    out += EncodeJson(ToJson(v));
  }
}

// The compact JSON text of v.
template <class T>
std::string JsonText(const T& v) {
  std::string out;
  AppendJsonText(out, v);
  return out;
}

}  // namespace velmar::base
