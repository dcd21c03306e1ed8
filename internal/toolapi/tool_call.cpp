/*
 * Looks up a key in a call's arguments and converts the value by its JSON kind, falling back when
 * the kind does not fit. Lookups go through Find, whose nullptr means the key is absent, unlike a
 * key present with a JSON null. intArg passes floating-point numbers to Truncated and text to
 * Parsed, while integerArg checks the kind first and then relies on intArg.
 */
#include "internal/toolapi/tool_call.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::toolapi {
namespace {

const base::AnyJson* Find(const ToolArguments& arguments, std::string_view key) {
  const auto it = arguments.find(std::string(key));
  return it == arguments.end() ? nullptr : &it->second.Get();
}

int64_t Truncated(double value, int64_t fallback) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return fallback;
  // 2^63 is exact as a double while the largest int64 is not, so >= catches the first value too
  // large. -2^63 itself fits, hence the strict < on the other side.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);  // truncates toward zero
}

int64_t Parsed(std::string_view text, int64_t fallback) {
  // from_chars takes a leading "-" but no "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this, "+-1" would lose its plus and be read as -1.
    if (text.starts_with('-')) return fallback;
  }
  int64_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // The end check refuses leftovers: "12.0" stops at the point. Digits beyond the int64 range set
  // err and give fallback; they do not saturate as numbers do.
  if (err != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

}  // namespace

int64_t intArg(const ToolArguments& arguments, std::string_view key, int64_t fallback) {
  const base::AnyJson* value = Find(arguments, key);
  if (value == nullptr) return fallback;
  // Must come before the is_number_integer test, which also holds for unsigned values; 2^64-1
  // would then not be capped.
  if (value->is_number_unsigned()) {
    const uint64_t n = value->get<uint64_t>();
    return n > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                             : int64_t(n);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) return Truncated(value->get<double>(), fallback);
  if (value->is_string()) return Parsed(value->get_ref<const std::string&>(), fallback);
  return fallback;
}

int64_t integerArg(const ToolArguments& arguments, std::string_view key) {
  const base::AnyJson* value = Find(arguments, key);
  // Keeps text away from intArg, which would read "12" as 12.
  if (value == nullptr || !value->is_number()) return 0;
  return intArg(arguments, key, 0);
}

std::vector<std::string> stringSliceArg(const ToolArguments& arguments, std::string_view key) {
  std::vector<std::string> items;
  const base::AnyJson* value = Find(arguments, key);
  if (value == nullptr || !value->is_array()) return items;
  for (const base::AnyJson& item : *value) {
    // A null item becomes the text "<nil>" and is therefore kept, not dropped as empty.
    std::string text(base::TrimSpace(argumentText(item)));
    if (!text.empty()) items.push_back(std::move(text));
  }
  return items;
}

std::string stringArg(const ToolArguments& arguments, std::string_view key) {
  const base::AnyJson* value = Find(arguments, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool boolArg(const ToolArguments& arguments, std::string_view key) {
  const base::AnyJson* value = Find(arguments, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string argumentText(const base::AnyJson& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "<nil>";
  return base::EncodeJson(value);
}

std::string stringArgAny(const ToolArguments& arguments, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const base::AnyJson* value = Find(arguments, key)) return argumentText(*value);
  }
  return "";
}

std::optional<bool> boolArgAny(const ToolArguments& arguments, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const base::AnyJson* value = Find(arguments, key);
    if (value == nullptr) continue;
    if (value->is_boolean()) return value->get<bool>();
    // A number is passed over too, so 1 is no boolean although the text "1" is.
    if (!value->is_string()) continue;
    const std::string text = base::LowerTrimmed(value->get_ref<const std::string&>());
    if (text == "1" || text == "y" || text == "yes" || text == "true") return true;
    if (text == "0" || text == "n" || text == "no" || text == "false") return false;
  }
  return std::nullopt;
}

domain::ToolResult callResult(const domain::ToolCall& call, std::string content, bool is_error) {
  return domain::ToolResult{
      .ToolCallID = call.ID, .Name = call.Name, .Content = std::move(content), .IsError = is_error};
}

}  // namespace velmar::toolapi
