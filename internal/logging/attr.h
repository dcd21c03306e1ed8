// Attributes: the key-value pairs a log record carries after its message.
//
// An Attr holds a key and one value of a small set of kinds (text, signed and unsigned integers,
// floating point, bool, time, duration). It is built implicitly from a key and a value:
//
//   logger.Info("运行完成", {{"run_id", run.ID}, {"tool_calls", count}, ErrorAttr(err),
//                            DurationMS(clock, start)});
//
// Keys are lower-case snake_case by convention (run_id, conversation_id, duration_ms); they are
// written as given. The operations below make the attributes every package shares, so that the
// same fact has the same key everywhere.
// Thread-safety: plain values; the functions keep no state.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "internal/base/clock.h"
#include "internal/base/error.h"
#include "internal/base/time.h"

namespace velmar::logging {

using AttrValue = std::variant<std::string, int64_t, uint64_t, double, bool, base::Time, base::Duration>;

struct Attr {
  Attr(std::string_view key, std::string_view value) : Key(key), Value(std::string(value)) {}
  Attr(std::string_view key, const char* value)
      : Key(key), Value(std::string(value != nullptr ? value : "")) {}
  Attr(std::string_view key, std::string value) : Key(key), Value(std::move(value)) {}
  template <std::signed_integral T>
  Attr(std::string_view key, T value) : Key(key), Value(static_cast<int64_t>(value)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Attr(std::string_view key, T value)
      : Key(key), Value(static_cast<uint64_t>(value)) {}
  template <std::floating_point T>
  Attr(std::string_view key, T value) : Key(key), Value(static_cast<double>(value)) {}
  Attr(std::string_view key, bool value) : Key(key), Value(value) {}
  Attr(std::string_view key, base::Time value) : Key(key), Value(value) {}
  template <class Rep, class Period>
  Attr(std::string_view key, std::chrono::duration<Rep, Period> value)
      : Key(key), Value(std::chrono::duration_cast<base::Duration>(value)) {}

  std::string Key;
  AttrValue Value;
};

// "error" with the error's text; the empty text when there is no error.
Attr ErrorAttr(const base::Error& err);
Attr ErrorAttr(const std::optional<base::Error>& err);
Attr ErrorAttr(const base::Error* err);

// "duration_ms": whole milliseconds (fractions dropped) elapsed on clock since `start`, as a 64-bit
// integer. Callers measuring an operation take `clock.Monotonic()` before it, which no clock
// adjustment can disturb; a start kept as a wall-clock base::Time (a record's creation time) works
// too.
Attr DurationMS(const base::Clock& clock, base::Clock::MonotonicTime start);
Attr DurationMS(const base::Clock& clock, const base::Time& start);
// "duration_ms" for an elapsed time measured already.
Attr DurationMSOf(base::Duration elapsed);

}  // namespace velmar::logging
