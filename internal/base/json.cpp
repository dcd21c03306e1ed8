#include "internal/base/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "internal/base/utf8.h"

namespace velmar::base {
namespace {

// Floats are written the way the system's clients expect: plain decimals between 1e-6 and 1e21
// ("3" for 3.0, "10000000000000000" for 1e16), exponent form outside with the shortest exponent
// ("1e+21", "1e-7"). Integers are copied unchanged.
void AppendNumber(std::string_view token, std::string& out) {
  if (token.find_first_of(".eE") == std::string_view::npos) {
    out.append(token);
    return;
  }
  double v = 0;
  if (std::from_chars(token.data(), token.data() + token.size(), v).ec != std::errc()) {
    out.append(token);
    return;
  }
  char buf[64];
  const double a = std::fabs(v);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exponent) {
    // "1e-07" -> "1e-7": drop a leading zero of a two-digit exponent.
    const size_t e = text.find('e');
    if (e != std::string::npos && e + 3 < text.size() + 1 && text.size() - e == 4 && text[e + 2] == '0') {
      text.erase(e + 2, 1);
    }
  }
  out += text;
}

// Escapes what the text must not carry raw inside strings and drops ".0" from whole floats.
std::string PostProcess(const std::string& in) {
  std::string out;
  out.reserve(in.size() + in.size() / 16);
  bool in_string = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (in_string) {
      if (c == '\\') {
        out += c;
        out += in[++i];
      } else if (c == '"') {
        in_string = false;
        out += c;
      } else if (c == '<') {
        out += "\\u003c";
      } else if (c == '>') {
        out += "\\u003e";
      } else if (c == '&') {
        out += "\\u0026";
      } else if (c == '\xE2' && i + 2 < in.size() && in[i + 1] == '\x80' && (in[i + 2] == '\xA8' || in[i + 2] == '\xA9')) {
        out += in[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 2;
      } else {
        out += c;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i;
      while (end < in.size() && std::strchr("0123456789+-.eE", in[end]) != nullptr) ++end;
      AppendNumber(std::string_view(in).substr(i, end - i), out);
      i = end - 1;
    } else {
      out += c;
    }
  }
  return out;
}

template <class From, class To>
To Convert(const From& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::object: {
      To obj = To::object();
      for (auto it = v.begin(); it != v.end(); ++it) obj[it.key()] = Convert<From, To>(it.value());
      return obj;
    }
    case nlohmann::detail::value_t::array: {
      To arr = To::array();
      for (const auto& e : v) arr.push_back(Convert<From, To>(e));
      return arr;
    }
    case nlohmann::detail::value_t::string:
      return To(v.template get_ref<const std::string&>());
    case nlohmann::detail::value_t::boolean:
      return To(v.template get<bool>());
    case nlohmann::detail::value_t::number_integer:
      return To(v.template get<int64_t>());
    case nlohmann::detail::value_t::number_unsigned:
      return To(v.template get<uint64_t>());
    case nlohmann::detail::value_t::number_float:
      return To(v.template get<double>());
    default:
      return To(nullptr);
  }
}

const char* KindName(const Json& j) {
  switch (j.type()) {
    case nlohmann::detail::value_t::object:
      return "object";
    case nlohmann::detail::value_t::array:
      return "array";
    case nlohmann::detail::value_t::string:
      return "string";
    case nlohmann::detail::value_t::boolean:
      return "bool";
    case nlohmann::detail::value_t::number_integer:
    case nlohmann::detail::value_t::number_unsigned:
    case nlohmann::detail::value_t::number_float:
      return "number";
    default:
      return "null";
  }
}

}  // namespace

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t rune;
    const size_t n = utf8::DecodeRune(text, i, rune);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string EncodeJson(const Json& value) {
  return PostProcess(value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
}

std::string EncodeJson(const AnyJson& value) {
  return PostProcess(value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
}

std::string EncodeJsonIndented(const AnyJson& value) {
  return PostProcess(value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace));
}

Result<Json> ParseJson(std::string_view text) {
  try {
    return Json::parse(SanitizeUtf8(text));
  } catch (const nlohmann::json::exception& e) {
    return Fail(Error::New(e.what()));
  }
}

AnyJson ToAnyJson(const Json& value) { return Convert<Json, AnyJson>(value); }
Json ToOrderedJson(const AnyJson& value) { return Convert<AnyJson, Json>(value); }

namespace json_detail {

Error TypeError(std::string_view key, std::string_view want, const Json& got) {
  return Error::New("json: cannot unmarshal " + std::string(KindName(got)) + " into field \"" + std::string(key) +
                    "\" of type " + std::string(want));
}

bool KeyMatches(std::string_view field_key, std::string_view key, bool fold) {
  if (!fold) return field_key == key;
  if (field_key.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(field_key[i]) != lower(key[i])) return false;
  }
  return true;
}

}  // namespace json_detail
}  // namespace velmar::base
