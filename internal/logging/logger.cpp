#include "internal/logging/logger.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <ostream>

#include "internal/base/clock.h"
#include "internal/base/text.h"

namespace velmar::logging {
namespace detail {

struct Output {
  explicit Output(std::shared_ptr<Sink> s) : sink(std::move(s)) {}
  std::mutex mu;  // guards writes to sink: one record at a time
  std::shared_ptr<Sink> sink;
};

}  // namespace detail

namespace {

class StderrSink final : public Sink {
 public:
  void Write(std::string_view line) override {
    // write(2) directly, past any stdio buffer; the loop only covers partial writes and interrupts.
    while (!line.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // nowhere left to report a failing standard error
      }
      line.remove_prefix(static_cast<size_t>(n));
    }
  }
};

class StreamSink final : public Sink {
 public:
  explicit StreamSink(std::ostream* out) : out_(out) {}
  void Write(std::string_view line) override {
    out_->write(line.data(), static_cast<std::streamsize>(line.size()));
    out_->flush();
  }

 private:
  std::ostream* out_;  // borrowed
};

// Every logger on standard error shares this output, so their lines cannot interleave either.
// Never destroyed: threads may still log while the process exits.
const std::shared_ptr<detail::Output>& StderrOutput() {
  static const auto* output =
      new std::shared_ptr<detail::Output>(std::make_shared<detail::Output>(std::make_shared<StderrSink>()));
  return *output;
}

Format ParseFormat(std::string_view format) {
  return base::LowerTrimmed(format) == "json" ? Format::kJSON : Format::kText;
}

std::mutex& DefaultMutex() {
  static auto* mu = new std::mutex;  // guards DefaultSlot(); never destroyed, as the slot
  return *mu;
}

Logger& DefaultSlot() {
  static auto* slot = new Logger(NewLogger("info", "text"));
  return *slot;
}

}  // namespace

Logger::Logger() : Logger(Default()) {}

Logger::Logger(std::shared_ptr<detail::Output> output, Format format, Level min_level,
               const base::Clock* clock)
    : output_(std::move(output)),
      clock_(clock != nullptr ? clock : &base::SystemClock()),
      format_(format),
      min_level_(min_level) {}

void Logger::Log(Level level, std::string_view msg, std::span<const Attr> attrs) const {
  if (!Enabled(level)) return;
  // Encode outside the lock; only the write itself is serialised.
  const std::string line = EncodeRecord(format_, clock_->Now(), level, msg, preformatted_, attrs);
  std::lock_guard lock(output_->mu);
  output_->sink->Write(line);
}

Logger Logger::With(std::span<const Attr> attrs) const {
  Logger child = *this;
  for (const Attr& attr : attrs) AppendAttr(format_, attr, child.preformatted_);
  return child;
}

Logger NewLogger(std::string_view level, std::string_view format, std::ostream* out,
                 const base::Clock* clock) {
  std::shared_ptr<detail::Output> output =
      out == nullptr ? StderrOutput() : std::make_shared<detail::Output>(std::make_shared<StreamSink>(out));
  return Logger(std::move(output), ParseFormat(format), ParseLevel(level), clock);
}

Logger NewLogger(std::string_view level, std::string_view format, std::shared_ptr<Sink> out,
                 const base::Clock* clock) {
  if (out == nullptr) return NewLogger(level, format, static_cast<std::ostream*>(nullptr), clock);
  return Logger(std::make_shared<detail::Output>(std::move(out)), ParseFormat(format), ParseLevel(level),
                clock);
}

Logger Setup(std::string_view level, std::string_view format, std::ostream* out, const base::Clock* clock) {
  Logger logger = NewLogger(level, format, out, clock);
  SetDefault(logger);
  return logger;
}

Logger Setup(std::string_view level, std::string_view format, std::shared_ptr<Sink> out,
             const base::Clock* clock) {
  Logger logger = NewLogger(level, format, std::move(out), clock);
  SetDefault(logger);
  return logger;
}

Logger Default() {
  std::lock_guard lock(DefaultMutex());
  return DefaultSlot();
}

void SetDefault(const Logger& logger) {
  std::lock_guard lock(DefaultMutex());
  DefaultSlot() = logger;
}

}  // namespace velmar::logging
