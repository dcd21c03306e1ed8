// Micro-compaction: the token estimate of a message list, the shortening of old tool results, and
// the plain text of a message.
//
// The estimate counts the bytes of everything a model reads of a message (content blocks,
// reasoning, tool results, tool calls with their arguments) and divides by four; it never calls a
// tokenizer, so it is cheap enough to run before every model call. IDs and roles are not counted.
//
// Thread-safety: pure functions over the values passed in.
// Errors: the estimate, the collection and the pruning return the context's error when it has
// ended, and nothing else.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_value.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"
#include "internal/runtime/message_measure.h"

namespace velmar::runtime {

// The provider metadata entry of the ChatGPT-account provider that holds its reasoning items.
inline constexpr std::string_view kCodexReasoningItemsKey = "openai_codex_reasoning_items";

// Bytes / 4 + 1 (0 for no bytes) over the messages.
base::Result<int64_t> estimateMessageTokens(const base::Context& ctx, std::span<const domain::Message> messages);

// The bytes the reasoning items of kCodexReasoningItemsKey stand for: per "reasoning" item with
// encrypted content, 3/4 of its length less 650 (when that is positive). found is whether there
// was such an item; an entry that is not a JSON list of objects counts as none.
struct CodexReasoningBytes {
  int64_t Bytes = 0;
  bool Found = false;
};
CodexReasoningBytes estimateCodexReasoningBytes(const std::map<std::string, std::string>& provider_metadata);

// The plain text form of a tool argument's value that the estimate counts (texts as they are,
// numbers in the shortest form with an exponent below 1e-4 and from 1e6 on, null as "<nil>",
// lists as "[a b]", objects as "map[k:v ...]" sorted by key).
std::string plainValueText(const base::JsonValue& value);

// The call IDs of the results of tools named in tool_names, oldest first, less the `spare` newest.
base::Result<std::set<std::string, std::less<>>> collectToolIDsToPrune(
    const base::Context& ctx, std::span<const domain::Message> messages,
    const std::set<std::string, std::less<>>& tool_names, size_t spare);

// A copy of messages in which the tool messages of those call IDs carry truncateToolContent of
// their result (as their result and as their one text block); messages it leaves as they were
// stay untouched.
base::Result<std::vector<domain::Message>> pruneToolResults(const base::Context& ctx,
                                                            std::span<const domain::Message> messages,
                                                            const std::set<std::string, std::less<>>& call_ids);

// Content of 500 bytes or less as it is; else its head and tail around a marker that gives its
// length in bytes and its line count: the first and last 200 bytes (never splitting a character)
// when it has fewer than 6 lines, else its first two and last two lines.
std::string truncateToolContent(std::string_view content);

// The tool result's content when it has one; else the non-empty texts of the blocks joined by line
// feeds, trimmed.
std::string messagePlainText(const domain::Message& message);

// estimateMessageTokens and messagePlainText as the measure internal agents compact with.
MessageMeasure compactionMessageMeasure();

}  // namespace velmar::runtime
