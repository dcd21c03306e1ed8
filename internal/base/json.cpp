#include "internal/base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "internal/base/json_text.h"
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
  json_detail::AppendFloat(out, v);
}

}  // namespace

void json_detail::AppendFloat(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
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

namespace {

// What PostProcess may change or must follow inside a string: an escape, the closing quote, the
// characters written escaped, and the first byte of U+2028 and U+2029.
bool StringCharacterToLookAt(char c) {
  return c == '\\' || c == '"' || c == '<' || c == '>' || c == '&' || c == '\xE2';
}

// Escapes what the text must not carry raw inside strings and drops ".0" from whole floats.
std::string PostProcess(const std::string& in) {
  std::string out;
  out.reserve(in.size() + in.size() / 16);
  bool in_string = false;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in_string) {
      // The run up to the next character that needs a look goes over whole: strings are most of
      // a large answer (a message's text, an audio chunk), and mostly plain.
      size_t plain = i;
      while (plain < in.size() && !StringCharacterToLookAt(in[plain])) ++plain;
      out.append(in, i, plain - i);
      i = plain;
      if (i == in.size()) break;
    }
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

// Copies a value between the two JSON types. Below kMaxJsonDepth (which no parse lets in) the
// copy is cut, so that a value built in code cannot exhaust the stack.
template <class From, class To>
To Convert(const From& v, int depth = 0) {
  switch (v.type()) {
    case nlohmann::detail::value_t::object: {
      if (depth >= kMaxJsonDepth) return To(nullptr);
      To obj = To::object();
      for (auto it = v.begin(); it != v.end(); ++it) obj[it.key()] = Convert<From, To>(it.value(), depth + 1);
      return obj;
    }
    case nlohmann::detail::value_t::array: {
      if (depth >= kMaxJsonDepth) return To(nullptr);
      To arr = To::array();
      for (const auto& e : v) arr.push_back(Convert<From, To>(e, depth + 1));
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

// True when objects and arrays nest more than `limit` levels; looks no deeper than that.
template <class J>
bool DeeperThan(const J& v, int limit) {
  if (!v.is_structured()) return false;
  if (limit == 0) return true;
  for (const auto& e : v) {
    if (DeeperThan(e, limit - 1)) return true;
  }
  return false;
}

// indent: -1 for compact text, else spaces a level.
template <class J>
std::string Encode(const J& value, int indent) {
  // nlohmann's dump recurses: a value nested past the bound is written as its bounded copy.
  if (DeeperThan(value, kMaxJsonDepth)) return Encode(Convert<J, J>(value), indent);
  return PostProcess(value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace));
}

// Builds the parsed value through nlohmann's own DOM builder, refusing nesting past kMaxJsonDepth
// before it is built, and keeps the position of a syntax error instead of the library's message,
// which quotes the text.
template <class J>
class BoundedBuilder {
 public:
  // long_integers_as_text: an integer literal past 64 bits is built as the string of its digits.
  BoundedBuilder(J& root, bool long_integers_as_text)
      : dom_(root, /*allow_exceptions=*/false), long_integers_as_text_(long_integers_as_text) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(typename J::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(typename J::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(typename J::number_float_t v, const typename J::string_t& s) {
    if (long_integers_as_text_ && IsIntegerLiteral(s)) {
      typename J::string_t digits = s;
      return dom_.string(digits);
    }
    return dom_.number_float(v, s);
  }
  bool string(typename J::string_t& v) { return dom_.string(v); }
  bool binary(typename J::binary_t& v) { return dom_.binary(v); }
  bool key(typename J::string_t& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return Enter() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& /*last_token*/, const nlohmann::detail::exception&) {
    error_at_ = position;
    return false;
  }

  // The failure of a parse that did not succeed.
  Error Failure(std::string_view text) const {
    if (too_deep_) return Error::New("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    if (error_at_ > text.size()) return Error::New("unexpected end of JSON input");
    return Error::New("invalid JSON at byte " + std::to_string(error_at_));
  }

 private:
  bool Enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    too_deep_ = true;
    return false;
  }

  // The library hands an integer that fits no 64-bit type to number_float: such a literal has no
  // fraction and no exponent.
  static bool IsIntegerLiteral(std::string_view s) {
    if (s.starts_with('-')) s.remove_prefix(1);
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
  }

  nlohmann::detail::json_sax_dom_parser<J> dom_;
  bool long_integers_as_text_ = false;
  int depth_ = 0;
  bool too_deep_ = false;
  std::size_t error_at_ = 0;
};

bool IsValidUtf8(std::string_view text) {
  char32_t rune;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8::DecodeRune(text, i, rune);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// whole: the value must take all of text; else what follows the first value is not read.
template <class J>
Result<J> Parse(std::string_view text, bool whole = true, bool long_integers_as_text = false) {
  std::string sanitized;
  if (!IsValidUtf8(text)) {
    sanitized = SanitizeUtf8(text);
    text = sanitized;
  }
  J root;
  BoundedBuilder<J> builder(root, long_integers_as_text);
  if (!J::sax_parse(text, &builder, nlohmann::json::input_format_t::json, whole)) return Fail(builder.Failure(text));
  return root;
}

template <class J>
std::string_view KindNameOf(const J& j) {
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

std::string EncodeJson(const Json& value) { return Encode(value, -1); }
std::string EncodeJson(const AnyJson& value) { return Encode(value, -1); }
std::string EncodeJsonIndented(const AnyJson& value) { return Encode(value, 2); }
std::string EncodeJsonIndented(const Json& value) { return Encode(value, 2); }

Result<Json> ParseJson(std::string_view text) { return Parse<Json>(text); }
Result<AnyJson> ParseAnyJson(std::string_view text) { return Parse<AnyJson>(text); }
Result<AnyJson> ParseAnyJsonKeepingLongIntegers(std::string_view text) {
  return Parse<AnyJson>(text, /*whole=*/true, /*long_integers_as_text=*/true);
}
Result<Json> ParseFirstJson(std::string_view text) { return Parse<Json>(text, /*whole=*/false); }

AnyJson ToAnyJson(const Json& value) { return Convert<Json, AnyJson>(value); }

AnyJson ToAnyJson(const std::map<std::string, JsonValue>& members) {
  AnyJson obj = AnyJson::object();
  for (const auto& [k, v] : members) obj[k] = v.Get();
  return obj;
}
Json ToOrderedJson(const AnyJson& value) { return Convert<AnyJson, Json>(value); }

namespace json_detail {

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t start = out.size();
  out += '"';
  size_t plain = 0;  // the start of the bytes not yet copied, which are copied as they are
  auto escape = [&](size_t i, size_t length, std::string_view with) {
    out.append(s.substr(plain, i - plain));
    out += with;
    plain = i + length;
  };
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      char32_t rune;
      const size_t length = utf8::DecodeRune(s, i, rune);
      if (length == 0) {
        // Text that is not UTF-8 takes the library's replacement of each bad sequence, byte for byte.
        out.resize(start);
        out += EncodeJson(Json(std::string(s)));
        return;
      }
      if (rune == 0x2028) escape(i, length, "\\u2028");
      if (rune == 0x2029) escape(i, length, "\\u2029");
      i += length;
      continue;
    }
    switch (c) {
      case '"': escape(i, 1, "\\\""); break;
      case '\\': escape(i, 1, "\\\\"); break;
      case '\b': escape(i, 1, "\\b"); break;
      case '\t': escape(i, 1, "\\t"); break;
      case '\n': escape(i, 1, "\\n"); break;
      case '\f': escape(i, 1, "\\f"); break;
      case '\r': escape(i, 1, "\\r"); break;
      case '<': escape(i, 1, "\\u003c"); break;
      case '>': escape(i, 1, "\\u003e"); break;
      case '&': escape(i, 1, "\\u0026"); break;
      default:
        if (c < 0x20) {
          const char control[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          escape(i, 1, std::string_view(control, sizeof control));
        }
    }
    ++i;
  }
  out.append(s.substr(plain));
  out += '"';
}

std::string_view KindName(const Json& j) { return KindNameOf(j); }
std::string_view KindName(const AnyJson& j) { return KindNameOf(j); }

Error TypeError(std::string_view key, std::string_view want, std::string_view got_kind) {
  return Error::New("json: cannot unmarshal " + std::string(got_kind) + " into field \"" + std::string(key) +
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
