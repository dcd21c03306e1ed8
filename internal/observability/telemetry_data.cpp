/*
 * Keeps exported span data within fixed bounds and its attribute keys unique. Attributes are a
 * vector and not a map, so that they go out in the order set; each set by key is therefore a
 * linear search, which suits the short lists allowed here.
 */
#include "internal/observability/telemetry_data.h"

#include <algorithm>

namespace velmar::observability {
namespace {

// text cut to at most chars UTF-8 characters.
void cutToCharacters(std::string& text, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only lead bytes count, so a cut falls in front of a whole character. "aéb" cut to 2 is 4
    // bytes long: the third character starts at index 3, and the resize leaves "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (seen == chars) {
      text.resize(i);
      return;
    }
    ++seen;
  }
}

}  // namespace

void setTelemetryAttribute(TelemetryAttributes& attributes, std::string key, TelemetryValue value) {
  auto found = std::ranges::find(attributes, key, &std::pair<std::string, TelemetryValue>::first);
  if (found != attributes.end()) {
    found->second = std::move(value);
  } else {
    attributes.emplace_back(std::move(key), std::move(value));
  }
}

void applySpanLimits(ExportedSpan& span) {
  if (span.Attributes.size() > kSpanAttributeCount) {
    // Counted before the resize, which would lose the difference: 70 attributes leave the first 64
    // and add 6.
    span.DroppedAttributes += static_cast<uint32_t>(span.Attributes.size() - kSpanAttributeCount);
    span.Attributes.resize(kSpanAttributeCount);
  }
  for (auto& [key, value] : span.Attributes) {
    if (auto* text = std::get_if<std::string>(&value)) cutToCharacters(*text, kSpanAttributeValueChars);
    if (auto* list = std::get_if<std::vector<std::string>>(&value)) {
      for (std::string& item : *list) cutToCharacters(item, kSpanAttributeValueChars);
    }
  }
  if (span.Links.size() > kSpanLinkCount) span.Links.resize(kSpanLinkCount);
}

}  // namespace velmar::observability
