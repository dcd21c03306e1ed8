#include "internal/tools/reminders/reminder_arguments.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "internal/base/error.h"
#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::tools::reminders {
namespace {

base::Error notInteger(std::string_view key) {
  return base::Error::New(std::string(key) + " 必须是整数", base::ErrorKind::kInvalidArgument);
}

std::optional<int64_t> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  int64_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

base::Result<std::optional<int64_t>> reminderIntegerArgument(const toolapi::ToolArguments& arguments,
                                                             std::string_view key) {
  const auto it = arguments.find(std::string(key));
  if (it == arguments.end()) return std::optional<int64_t>();
  const base::AnyJson& value = it->second.Get();
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > uint64_t(std::numeric_limits<int64_t>::max())) {
      return base::Fail(base::Error::New(std::string(key) + " 超出整数范围", base::ErrorKind::kInvalidArgument));
    }
    return std::optional<int64_t>(int64_t(n));
  }
  if (value.is_number_integer()) return std::optional<int64_t>(value.get<int64_t>());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(d) || std::trunc(d) != d || d < -kLimit || d >= kLimit) return base::Fail(notInteger(key));
    return std::optional<int64_t>(static_cast<int64_t>(d));
  }
  if (value.is_string()) {
    if (auto parsed = decimal(base::TrimSpace(value.get_ref<const std::string&>()))) {
      return std::optional<int64_t>(*parsed);
    }
  }
  return base::Fail(notInteger(key));
}

}  // namespace velmar::tools::reminders
