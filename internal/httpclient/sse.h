// EventReader: server-sent events as the HTML standard defines them, read from a body as it arrives.
//
// Lines come from a LineReader (CR, LF or CRLF endings). A line starting with ":" is a comment;
// otherwise the text before the first ":" is the field name and the rest its value, with one
// leading space removed (a line without ":" is a field with an empty value). "event" sets the
// event's type, "data" appends its value and a line feed to the data, "id" sets the last event ID
// (kept for later events; a value holding NUL is ignored), "retry" a reconnection delay when it is
// all digits; other fields are ignored. A blank line dispatches the event: its data loses the final
// line feed, its type is "message" when none was given, and an event with no data line at all is
// not dispatched. An event not ended by a blank line when the input ends is dropped. A byte-order
// mark at the very start is skipped.
//
// Bounds: a line longer than max_line fails with kErrLineTooLong; an event whose data grows past
// max_event (by default kEventLineFactor times max_line) fails with kErrEventTooLarge. Either error ends the stream: the
// reader keeps returning it.
//
// Ownership: borrows its source. Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/httpclient/line_reader.h"

namespace velmar::httpclient {

struct Event {
  std::string type;  // "message" unless the event named one
  std::string data;
  std::string id;  // the last event ID in force when this event was dispatched
  std::optional<int64_t> retry_ms;

  bool operator==(const Event&) const = default;
};

// "event too large"; kPayloadTooLarge
extern const base::Error kErrEventTooLarge;

class EventReader {
 public:
  // How many maximal lines of data one event may gather.
  static constexpr size_t kEventLineFactor = 4;

  explicit EventReader(Reader& source, size_t max_line = LineReader::kDefaultMaxLine);
  EventReader(Reader& source, size_t max_line, size_t max_event);

  // The next dispatched event, or nullopt at the end of the input. Errors of the line reader
  // (kErrLineTooLong, the source's) are returned as they are.
  base::Result<std::optional<Event>> Next();

 private:
  LineReader lines_;
  size_t max_event_;  // bytes of data
  bool first_line_ = true;
  std::string last_id_;
  std::optional<base::Error> err_;  // kErrEventTooLarge once an event outgrew max_event_
};

}  // namespace velmar::httpclient
