// Structured logging: a record is a message plus key-value attributes, written as one line of text
// or of JSON (see encode.h for both forms) to standard error or another output.
//
// Messages are Chinese, keys lower-case snake_case. A Logger is a small value: copies share one
// output, and With() makes a child that writes its own attributes before every record's. Code that
// is not handed a logger uses Default(), the process-wide logger that Setup installs (before
// Setup: text form, info level, standard error).
//
// Thread-safety: every Logger operation may be called from any thread. Each record is encoded
// first and then handed to its output in one write under the output's lock, so lines from
// concurrent writers never interleave; all loggers on standard error share one lock. Default() and
// Setup() may race with each other safely.
// Ownership: an std::ostream given to NewLogger/Setup is borrowed and must outlive every logger
// that writes to it (children and copies included); a Sink is shared. So is the clock that stamps
// the records: null means base::SystemClock().
#pragma once

#include <concepts>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/logging/attr.h"
#include "internal/logging/encode.h"
#include "internal/logging/level.h"

namespace velmar::base {
class Clock;
}

namespace velmar::logging {

// Where lines go. Write receives one whole record, ending in "\n", and is called with the owning
// output's lock held, so an implementation needs no locking of its own for the logger's sake.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view line) = 0;
};

namespace detail {
struct Output;  // a sink and the lock that keeps its lines whole
}  // namespace detail

class Logger {
 public:
  // A copy of Default().
  Logger();

  void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(Level::kDebug, msg, attrs);
  }
  void Info(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(Level::kInfo, msg, attrs);
  }
  void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(Level::kWarn, msg, attrs);
  }
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(Level::kError, msg, attrs);
  }
  // The same with attributes given one by one: logger.Warn("保存失败", ErrorAttr(err)).
  template <class... A>
  requires(sizeof...(A) > 0 && (std::convertible_to<A, Attr> && ...)) void Debug(std::string_view msg,
                                                                                 A&&... attrs) const {
    Log(Level::kDebug, msg, {Attr(std::forward<A>(attrs))...});
  }
  template <class... A>
  requires(sizeof...(A) > 0 && (std::convertible_to<A, Attr> && ...)) void Info(std::string_view msg,
                                                                                A&&... attrs) const {
    Log(Level::kInfo, msg, {Attr(std::forward<A>(attrs))...});
  }
  template <class... A>
  requires(sizeof...(A) > 0 && (std::convertible_to<A, Attr> && ...)) void Warn(std::string_view msg,
                                                                                A&&... attrs) const {
    Log(Level::kWarn, msg, {Attr(std::forward<A>(attrs))...});
  }
  template <class... A>
  requires(sizeof...(A) > 0 && (std::convertible_to<A, Attr> && ...)) void Error(std::string_view msg,
                                                                                 A&&... attrs) const {
    Log(Level::kError, msg, {Attr(std::forward<A>(attrs))...});
  }

  // Writes the record when `level` is enabled.
  void Log(Level level, std::string_view msg, std::span<const Attr> attrs) const;
  void Log(Level level, std::string_view msg, std::initializer_list<Attr> attrs) const {
    Log(level, msg, std::span<const Attr>(attrs.begin(), attrs.size()));
  }

  // A logger on the same output and level whose records carry `attrs` first, after its own
  // fixed attributes.
  Logger With(std::initializer_list<Attr> attrs) const {
    return With(std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  Logger With(std::span<const Attr> attrs) const;
  template <class... A>
  requires(sizeof...(A) > 0 && (std::convertible_to<A, Attr> && ...)) Logger With(A&&... attrs)
  const { return With({Attr(std::forward<A>(attrs))...}); }

  // True when a record of this level would be written: its level is at or above the logger's.
  bool Enabled(Level level) const { return static_cast<int>(level) >= static_cast<int>(min_level_); }
  Level MinLevel() const { return min_level_; }

 private:
  friend Logger NewLogger(std::string_view, std::string_view, std::ostream*, const base::Clock*);
  friend Logger NewLogger(std::string_view, std::string_view, std::shared_ptr<Sink>, const base::Clock*);
  Logger(std::shared_ptr<detail::Output> output, Format format, Level min_level, const base::Clock* clock);

  std::shared_ptr<detail::Output> output_;
  const base::Clock* clock_;  // never null
  Format format_ = Format::kText;
  Level min_level_ = Level::kInfo;
  std::string preformatted_;  // the With() attributes, encoded once
};

// A logger at ParseLevel(level) in the JSON form when `format`, trimmed and lower-cased, is
// "json", else in the text form. A null `out` means standard error; records carry clock's Now().
Logger NewLogger(std::string_view level, std::string_view format, std::ostream* out = nullptr,
                 const base::Clock* clock = nullptr);
Logger NewLogger(std::string_view level, std::string_view format, std::shared_ptr<Sink> out,
                 const base::Clock* clock = nullptr);

// NewLogger, installed as the process-wide default and returned.
Logger Setup(std::string_view level, std::string_view format, std::ostream* out = nullptr,
             const base::Clock* clock = nullptr);
Logger Setup(std::string_view level, std::string_view format, std::shared_ptr<Sink> out,
             const base::Clock* clock = nullptr);

// The process-wide logger.
Logger Default();
// Installs `logger` as the process-wide logger (Setup does this).
void SetDefault(const Logger& logger);

}  // namespace velmar::logging
