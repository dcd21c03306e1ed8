/*
 * Turns a log record into one line of text or JSON. EncodeRecord writes time, level and message,
 * then copies the preformatted run and sends each remaining attribute through AppendAttr, which
 * picks the value writer for the format. Floats are first split by ToDecimal into shortest digits
 * and a decimal point position, which FormatE and FormatF lay out with or without an exponent.
 * Output is appended to a string the caller passes along, so the order of calls is the order in
 * the line.
 */
#include "internal/logging/encode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::logging {
namespace {

// The shortest decimal digits that read back as the value: value = 0.d1d2...dn × 10^point.
struct Decimal {
  // Kept apart from the digits so that negative zero still prints as "-0".
  bool negative = false;
  std::string digits;  // "0" for zero
  // Counts from before the first digit: 1234.5 has digits "12345" and point 4, and 0.00015 has
  // digits "15" and point -3.
  int point = 0;
};

// The value must be finite, because the parsing below relies on an 'e' in the text; both public
// formatters return early for NaN and infinities.
Decimal ToDecimal(double value) {
  char buf[64];
  // Without a precision argument, to_chars yields the fewest digits that read back as the same
  // double.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(result.ptr - buf));  // "-1.2345e+06"
  Decimal d;
  size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') d.digits += text[i];
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a '+' has to be skipped by hand.
  std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // Scientific form has one digit before its point and Decimal has none, hence the extra 1:
  // "-1.2345e+06" gives point 7. Zero gets 1, so FormatF writes a single "0".
  d.point = d.digits == "0" ? 1 : exponent + 1;
  return d;
}

// Writes at least two exponent digits and an explicit sign: digits "15" with point -4 become
// "1.5e-05".
std::string FormatE(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  const int exponent = d.digits == "0" ? 0 : d.point - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + buf;
}

std::string FormatF(const Decimal& d) {
  const int nd = static_cast<int>(d.digits.size());
  // Positions outside the stored digits read as '0', which supplies both trailing and leading
  // zeros: digits "1" with point 21 print as 1 and twenty zeros.
  auto digit = [&](int k) { return k >= 0 && k < nd ? d.digits[static_cast<size_t>(k)] : '0'; };
  std::string out = d.negative ? "-" : "";
  if (d.point > 0) {
    for (int k = 0; k < d.point; ++k) out += digit(k);
  } else {
    out += '0';
  }
  // The digits left after the point, or none for whole numbers. For digits "15" and point -3 it is
  // 5, giving "0.00015".
  const int precision = std::max(nd - d.point, 0);
  if (precision > 0) {
    out += '.';
    for (int k = 0; k < precision; ++k) out += digit(d.point + k);
  }
  return out;
}

std::string NonFinite(double value) {
  // NaN has to be tested first: it compares false with 0 and would come out as "-Inf".
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+Inf" : "-Inf";
}

// A JSON string literal as Go's log encoder writes it: \n, \r, \t and \u00XX for the other
// controls, no HTML escaping, \ufffd for invalid UTF-8.
void AppendJSONString(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // The header has no increment because each branch advances i by the bytes it consumed, one for
  // ASCII or an invalid byte and n for a decoded character.
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t rune = 0;
    const size_t n = base::utf8::DecodeRune(text, i, rune);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else if (rune == 0x2028 || rune == 0x2029) {
      // Valid JSON, but JavaScript source would take them for line ends.
      out += rune == 0x2028 ? "\\u2028" : "\\u2029";
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

void AppendTextString(std::string_view text, std::string& out) {
  if (NeedsQuoting(text)) {
    out += base::Quote(text);
  } else {
    out.append(text);
  }
}

void AppendTextValue(const AttrValue& value, std::string& out) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          AppendTextString(v, out);
        } else if constexpr (std::is_same_v<T, bool>) {
          // std::to_string would take a bool as an integer and write 1 or 0.
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          out += FormatFloatText(v);
        } else if constexpr (std::is_same_v<T, base::Time>) {
          out += v.FormatRFC3339Millis();
        } else if constexpr (std::is_same_v<T, base::Duration>) {
          out += base::FormatDuration(v);
        } else {
          // Only int64_t and uint64_t get this far.
          out += std::to_string(v);
        }
      },
      value);
}

void AppendJSONValue(const AttrValue& value, std::string& out) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          AppendJSONString(v, out);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isfinite(v)) {
            out += FormatFloatJSON(v);
          } else {
            // JSON has no number form for NaN or infinities, so they are written as strings to
            // keep the line parseable.
            AppendJSONString(NonFinite(v), out);
          }
        } else if constexpr (std::is_same_v<T, base::Time>) {
          AppendJSONString(v.FormatRFC3339Nano(), out);
        } else if constexpr (std::is_same_v<T, base::Duration>) {
          out += std::to_string(v.count());
        } else {
          out += std::to_string(v);
        }
      },
      value);
}

}  // namespace

bool NeedsQuoting(std::string_view text) {
  if (text.empty()) return true;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // A backslash alone is unambiguous; controls, DEL, '"', ' ' and '=' are not.
      if (c < 0x20 || c == 0x7F || c == '"' || c == ' ' || c == '=') return true;
      ++i;
      continue;
    }
    char32_t rune = 0;
    const size_t n = base::utf8::DecodeRune(text, i, rune);
    // U+FFFD itself is quoted too: in the line it could not be told from a replaced byte.
    if (n == 0 || rune == 0xFFFD || base::utf8::IsSpace(rune) || !base::utf8::IsPrint(rune)) return true;
    i += n;
  }
  return false;
}

std::string FormatFloatText(double value) {
  if (!std::isfinite(value)) return NonFinite(value);
  const Decimal d = ToDecimal(value);
  const int exponent = d.point - 1;
  // Plain digits cover exponents -4 to 5: 100000 stays as it is and 1e6 becomes "1e+06", while
  // 0.0001 stays plain and 0.00001 becomes "1e-05". Zero is always plain.
  if (d.digits != "0" && (exponent < -4 || exponent >= 6)) return FormatE(d);
  return FormatF(d);
}

std::string FormatFloatJSON(double value) {
  if (!std::isfinite(value)) return NonFinite(value);
  const Decimal d = ToDecimal(value);
  const double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    std::string out = FormatE(d);
    // "e-07" -> "e-7", as the JSON encoder writes it.
    const size_t n = out.size();
    // Only a two-digit negative exponent with a leading zero matches; "1e-10" and "5e-324" pass
    // unchanged. Positive exponents here start at 21 and have no zero to drop.
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') out.erase(n - 2, 1);
    return out;
  }
  return FormatF(d);
}

void AppendAttr(Format format, const Attr& attr, std::string& out) {
  if (format == Format::kJSON) {
    // The comma can lead unconditionally because EncodeRecord has already written time, level and
    // msg.
    out += ',';
    AppendJSONString(attr.Key, out);
    out += ':';
    AppendJSONValue(attr.Value, out);
    return;
  }
  out += ' ';
  AppendTextString(attr.Key, out);
  out += '=';
  AppendTextValue(attr.Value, out);
}

std::string EncodeRecord(Format format, const base::Time& time, Level level, std::string_view msg,
                         std::string_view preformatted, std::span<const Attr> attrs) {
  std::string out;
  // Only an estimate to save reallocations; a longer line still grows the string.
  out.reserve(96 + msg.size() + preformatted.size() + attrs.size() * 24);
  if (format == Format::kJSON) {
    out += "{\"time\":";
    AppendJSONString(time.FormatRFC3339Nano(), out);
    out += ",\"level\":";
    AppendJSONString(LevelName(level), out);
    out += ",\"msg\":";
    AppendJSONString(msg, out);
  } else {
    out += "time=";
    out += time.FormatRFC3339Millis();
    out += " level=";
    AppendTextString(LevelName(level), out);
    out += " msg=";
    AppendTextString(msg, out);
  }
  // Copied verbatim with its leading separator, so a run made for the other format would corrupt
  // the line.
  out.append(preformatted);
  for (const Attr& attr : attrs) AppendAttr(format, attr, out);
  out += format == Format::kJSON ? "}\n" : "\n";
  return out;
}

}  // namespace velmar::logging
