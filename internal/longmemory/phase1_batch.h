// The pieces of one phase-one attempt that are pure text work: a message's plain text, the cut of
// a stream's new messages into one batch within the size budget, the evidence and the previous
// version shown to the model, and the stable slug of a rollout. Sizes are counted in characters
// (code points; a byte that starts no valid character counts as one).
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/time.h"
#include "internal/domain/message.h"
#include "internal/longmemory/rollout.h"

namespace velmar::longmemory {

// Evidence texts longer than this are cut to it and followed by "…".
inline constexpr size_t kEvidenceTextLimit = 6000;

// One element of the evidence array: a message as the model sees it.
struct ExtractionEvidence {
  std::string ID;
  std::string Role;
  std::string SourceKind;  // "human", "agent", …, "unknown_user_input", "tool_output", "agent_output"
  std::string Content;
};

size_t characterCount(std::string_view text);

// The non-blank text blocks joined with a line feed, else the tool result's content; trimmed.
std::string messagePlainText(const domain::Message& message);

// The evidence text of a plain text: its first kEvidenceTextLimit characters and "…" when longer.
std::string evidenceText(std::string_view plain_text);

// How many leading messages form the batch: the budget is 4 × batch_tokens characters, the
// previous output plus 2706 count first, each message its plain text (at most
// kEvidenceTextLimit) plus 256; the first message is always taken. All of them with fewer than two
// messages or batch_tokens below 1.
size_t freezePhase1Batch(const std::vector<domain::Message>& new_messages, std::string_view previous_output,
                         int64_t batch_tokens);

// "null" without a rollout; else its direct-human IDs, raw memory, ID, slug, summary and
// revision as one compact JSON object.
std::string previousOutputText(const Rollout* rollout);
// The evidence as a compact JSON array.
std::string evidenceJSON(const std::vector<ExtractionEvidence>& evidence);

// The model's slug made safe (lower-case letters and digits, one hyphen for every run of anything
// else); when that is empty, the previous rollout's slug, or for a new stream "memory-" and the
// scan date as YYYYMMDD.
std::string rolloutSlug(std::string_view answer_slug, const Rollout* previous, base::Time scan_time);

}  // namespace velmar::longmemory
