// The scrubbing of secrets from memory texts. Phase one keeps what the company said and what its
// tools printed, and a key pasted into a chat or echoed by a command would otherwise be kept in the
// clear in memory.db, rendered into raw_memories.md and sent to every later model call. Texts
// pass through here before they reach the extraction model and before a rollout is saved: JSON
// members named like a secret keep their name and get the value "[已脱敏]"; bearer tokens, the
// published key prefixes of OpenAI-style, GitHub and Slack tokens, and "api_key=…", "password: …"
// style assignments become "[已脱敏]". Paths and addresses stay: they are what a memory is about.
//
// Thread-safety: a pure function; the patterns are compiled once.
#pragma once

#include <string>
#include <string_view>

namespace velmar::longmemory {

inline constexpr std::string_view kSecretMarker = "[已脱敏]";

std::string withoutSecrets(std::string_view text);

}  // namespace velmar::longmemory
