// How an inbox entry shows when a run injects it: the "runtime.context_injected" payload, with its
// title by source and the display and sender details read from the producer's metadata.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "internal/base/json_fwd.h"
#include "internal/base/json_value.h"
#include "internal/domain/agent_inbox.h"

namespace velmar::runtime {

// The summaries of injected context keep this many characters of the first line.
inline constexpr size_t kInjectedSummaryCharacters = 120;

// The event title shown for an entry of this source; "系统上下文" for a source of no known kind.
std::string_view contextInjectedTitle(std::string_view source);

// The value under the first of keys that the metadata holds, trimmed, when it is text; empty when
// that value is not text or no key is present.
std::string metadataString(const std::map<std::string, base::JsonValue>& metadata,
                           std::initializer_list<std::string_view> keys);

// The text trimmed, without a leading "<system message>", trimmed again.
std::string cleanInjectedContext(std::string_view text);

// The trimmed first line; past kInjectedSummaryCharacters characters, that many, trimmed, and "…".
std::string injectedContextSummary(std::string_view text);

// The payload of "runtime.context_injected" for the entry at index of a batch of size entries.
base::AnyJson contextInjectedPayload(std::string_view batch_id, int64_t index, int64_t size,
                                     const domain::AgentInboxMessage& entry);

}  // namespace velmar::runtime
