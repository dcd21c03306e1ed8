/*
 * Each Next call builds one event from the lines it pulls and returns it at the blank line that
 * completes it. The type, data and delay gathered so far are local to the call, so an event cut
 * off by the end of input vanishes with them. The last event ID, the first-line flag and the size
 * error live in the reader and outlast the call.
 */
#include "internal/httpclient/sse.h"

namespace velmar::httpclient {

const base::Error kErrEventTooLarge =
    base::Error::Sentinel("event too large", base::ErrorKind::kPayloadTooLarge);

EventReader::EventReader(Reader& source, size_t max_line) : EventReader(source, max_line, max_line * kEventLineFactor) {}

EventReader::EventReader(Reader& source, size_t max_line, size_t max_event)
    : lines_(source, LineReader::kDefaultInitialBuffer, max_line), max_event_(max_event) {}

base::Result<std::optional<Event>> EventReader::Next() {
  if (err_) return base::Fail(*err_);
  Event ev;
  bool has_data = false;
  for (;;) {
    VELMAR_ASSIGN_OR_RETURN(std::optional<std::string_view> next, lines_.Next());
    if (!next) return std::optional<Event>();
    std::string_view line = *next;
    if (first_line_) {
      first_line_ = false;
      if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    }
    if (line.empty()) {
      if (!has_data) {
        // last_id_ is not reset here, so a block holding only an id still labels later events.
        ev.type.clear();
        ev.retry_ms.reset();
        continue;
      }
      if (!ev.data.empty() && ev.data.back() == '\n') ev.data.pop_back();
      if (ev.type.empty()) ev.type = "message";
      ev.id = last_id_;
      return std::optional<Event>(std::move(ev));
    }
    if (line.front() == ':') continue;
    std::string_view field = line;
    std::string_view value;
    if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      field = line.substr(0, colon);
      value = line.substr(colon + 1);
      if (value.starts_with(' ')) value.remove_prefix(1);
    }
    if (field == "event") {
      ev.type = std::string(value);
    } else if (field == "data") {
      // The 1 counts the line feed appended below. With a cap of 400, four 94-byte values use 380;
      // a fifth would make 475 and fails.
      if (ev.data.size() + value.size() + 1 > max_event_) {
        err_ = kErrEventTooLarge;
        return base::Fail(*err_);
      }
      ev.data.append(value);
      ev.data.push_back('\n');
      has_data = true;
    } else if (field == "id") {
      if (value.find('\0') == std::string_view::npos) last_id_ = std::string(value);
    } else if (field == "retry") {
      // At most 18 digits stay below 10^18, which fits int64_t, so std::stoll cannot throw.
      bool digits = !value.empty() && value.size() <= 18;
      for (char c : value) digits = digits && c >= '0' && c <= '9';
      if (digits) ev.retry_ms = std::stoll(std::string(value));
    }
  }
}

}  // namespace velmar::httpclient
