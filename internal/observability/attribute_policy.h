// The one gate between observed code and the diagnostics: which attributes a span may carry, how
// texts are scrubbed of secrets, local paths and URL parameters, and how a captured detail becomes
// a bounded, scrubbed copy. Everything stored or exported passes through here first.
//
// Thread-safety: pure functions; the patterns are compiled once, on first use.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/base/json_fwd.h"
#include "internal/observability/secret_text.h"
#include "internal/observability/service.h"
#include "internal/observability/telemetry_data.h"

namespace velmar::observability {

// Placeholders of what was removed (a secret's, kRedacted, is secret_text.h's).
inline constexpr std::string_view kLocalPath = "[本地路径]";
inline constexpr std::string_view kAddressHidden = "[地址已隐藏]";
inline constexpr std::string_view kParametersHidden = "[参数已隐藏]";
inline constexpr std::string_view kTruncated = "[已截断]";
inline constexpr std::string_view kBinaryNotCaptured = "[二进制内容不采集]";
inline constexpr std::string_view kDetailTooLarge = "[内容超限，未采集]";

// Names, event names, detail kinds and attribute texts must match this: 1 to 160 of
// [a-zA-Z0-9_.:/ -].
bool safeName(std::string_view text);

// A key whose name (underscores and hyphens removed, lower-cased) holds a word of a secret.
bool sensitiveKey(std::string_view key);

// text with secret members of JSON-like text and secret tokens (WithoutSecrets), local paths and
// URL user information, queries and fragments replaced by placeholders.
std::string safeText(std::string_view text);

// Only the allow-listed keys with short, safe values (at most 64), filtered in place: a caller that
// hands its attributes over by move spares their copy.
Attributes cleanAttributes(Attributes attributes);

// The purpose itself when it is one of the seventeen that leave the process as they are, else
// "other".
std::string boundedPurpose(std::string_view purpose);

// What an exported span carries of a span's attributes: "velmar.purpose" (boundedPurpose) first,
// then each attribute of the 26-key export list whose value is a flag, a 64-bit signed integer, a
// double, a text or a list of texts. The other allow-listed keys stay in this process.
TelemetryAttributes exportAttributes(std::string_view purpose, const Attributes& attributes);

// A scrubbed copy of value within the detail limits, and whether anything was cut.
std::pair<base::Json, bool> redactDetail(const base::Json& value);

}  // namespace velmar::observability
