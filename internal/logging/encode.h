// How one record becomes one line, in the two output forms.
//
// Text: key=value pairs separated by single blanks: time (RFC 3339, milliseconds, local offset),
// level, msg, then the attributes. A key or a text value is put in double quotes with Go-style
// escapes only where it would otherwise be ambiguous: when it is empty or holds a blank, "=", '"',
// a control or other non-printable character, or bytes that are not UTF-8. Numbers, booleans,
// times and durations ("1.5s") are written bare.
// JSON: one object with "time" (RFC 3339, nanoseconds), "level", "msg", then the attributes in
// order (a key given twice is written twice). Texts are escaped as JSON requires; invalid UTF-8
// becomes U+FFFD; "<", ">" and "&" stay as they are. Durations are integer nanoseconds; times are
// RFC 3339 texts; a NaN or infinite number is written as the text "NaN", "+Inf" or "-Inf".
// Both forms end the line with "\n".
//
// Thread-safety: pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/base/time.h"
#include "internal/logging/attr.h"
#include "internal/logging/level.h"

namespace velmar::logging {

enum class Format { kText, kJSON };

// Appends one attribute with its leading separator (" key=value" or ",\"key\":value").
void AppendAttr(Format format, const Attr& attr, std::string& out);

// The whole line of a record. `preformatted` is a run of attributes already passed through
// AppendAttr in the same format (a child logger's fixed attributes); `attrs` follow it.
std::string EncodeRecord(Format format, const base::Time& time, Level level, std::string_view msg,
                         std::string_view preformatted, std::span<const Attr> attrs);

// True when a key or text value must be quoted in the text form.
bool NeedsQuoting(std::string_view text);

// Go's shortest formatting of a float: %g-like for text ("0.25", "1e+06", "1.5e-05"), and the
// JSON encoder's form (plain digits from 1e-6 up to 1e21, exponent otherwise: "1e-7", "1e+21").
std::string FormatFloatText(double value);
std::string FormatFloatJSON(double value);

}  // namespace velmar::logging
