/*
 * Checks a traceparent text at fixed offsets and rewrites a valid one as a version 00 text of 55
 * characters. Both public functions refuse overlong texts first and then work from that rewritten
 * form: one cuts the trace and span ids out of it, the other wraps it in a span that records
 * nothing and puts that span into a context. A refused text gives nullopt in the first and an
 * unchanged context in the second.
 */
#include "internal/observability/trace_context.h"

#include <memory>
#include <optional>
#include <string>

#include "internal/observability/service.h"

namespace velmar::observability {
namespace {

constexpr size_t kVersionLength = 2;
constexpr size_t kTraceIDLength = 32;
constexpr size_t kParentIDLength = 16;
constexpr size_t kFlagsLength = 2;
// "vv-" + trace + "-" + parent + "-" + flags.
constexpr size_t kVersion0Length = kVersionLength + 1 + kTraceIDLength + 1 + kParentIDLength + 1 + kFlagsLength;
constexpr unsigned kSampledFlag = 0x01;

// An empty text passes, so the caller has to settle the lengths; canonicalTraceparent passes parts
// of fixed length.
bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool allZero(std::string_view text) { return text.find_first_not_of('0') == std::string_view::npos; }

// Expects a digit that isLowerHex has accepted: 'f' gives 102 - 97 + 10 = 15.
unsigned hexDigitValue(char c) { return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10); }

// The canonical "00-trace-parent-flags" of a valid traceparent, or nullopt.
std::optional<std::string> canonicalTraceparent(std::string_view text) {
  // Has to come first: the substr calls and separator checks below reach up to position 54 without
  // looking at the size.
  if (text.size() < kVersion0Length) return std::nullopt;
  const std::string_view version = text.substr(0, kVersionLength);
  const std::string_view trace_id = text.substr(kVersionLength + 1, kTraceIDLength);
  const std::string_view parent_id = text.substr(kVersionLength + 1 + kTraceIDLength + 1, kParentIDLength);
  // Counted from the start, at position 53, so parts appended by a later version do not shift it.
  const std::string_view flags = text.substr(kVersion0Length - kFlagsLength, kFlagsLength);
  if (text[kVersionLength] != '-' || text[kVersionLength + 1 + kTraceIDLength] != '-' ||
      text[kVersion0Length - kFlagsLength - 1] != '-') {
    return std::nullopt;
  }
  if (!isLowerHex(version) || !isLowerHex(trace_id) || !isLowerHex(parent_id) || !isLowerHex(flags)) {
    return std::nullopt;
  }
  if (version == "ff" || allZero(trace_id) || allZero(parent_id)) return std::nullopt;
  // Version 00 has exactly four parts; later versions may append parts of their own.
  if (text.size() > kVersion0Length && (version == "00" || text[kVersion0Length] != '-')) return std::nullopt;

  // The sampled flag is the lowest bit, so the second digit holds it.
  const unsigned sampled = hexDigitValue(flags[1]) & kSampledFlag;
  // Flags "ff" end in 15, whose lowest bit is 1, and become "01"; "02" becomes "00".
  return "00-" + std::string(trace_id) + "-" + std::string(parent_id) + (sampled ? "-01" : "-00");
}

// The remote parent: records nothing itself, and names the span that local spans continue.
class RemoteParentSpan final : public Span {
 public:
  explicit RemoteParentSpan(std::string traceparent) : traceparent_(std::move(traceparent)) {}

  void SetAttributes(Attributes) override {}
  void Event(std::string_view, Attributes) override {}
  void Detail(std::string_view, const base::Json&) override {}
  void End(std::string_view, std::string_view, const std::optional<Usage>&) override {}
  std::string TraceParent() const override { return traceparent_; }

 private:
  const std::string traceparent_;
};

}  // namespace

std::optional<Link> ParseTraceparent(std::string_view traceparent) {
  if (traceparent.size() > kMaxTraceparentLength) return std::nullopt;
  std::optional<std::string> canonical = canonicalTraceparent(traceparent);
  if (!canonical) return std::nullopt;
  // The canonical layout is fixed, so the trace starts at 3 and the span at 36 whatever version
  // came in.
  return Link{.TraceID = canonical->substr(kVersionLength + 1, kTraceIDLength),
              .SpanID = canonical->substr(kVersionLength + 1 + kTraceIDLength + 1, kParentIDLength)};
}

base::Context ContextWithTraceparent(const base::Context& ctx, std::string_view traceparent) {
  if (traceparent.size() > kMaxTraceparentLength) return ctx;
  std::optional<std::string> canonical = canonicalTraceparent(traceparent);
  if (!canonical) return ctx;
  // The span carries the canonical text, the origin the text as received, with its own version,
  // flags and extra parts.
  return WithOrigin(WithSpan(ctx, std::make_shared<RemoteParentSpan>(std::move(*canonical))), traceparent);
}

}  // namespace velmar::observability
