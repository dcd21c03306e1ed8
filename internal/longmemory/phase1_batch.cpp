/*
 * Builds the texts of one phase-one attempt from a stream's new messages and its previous rollout.
 * freezePhase1Batch sizes messages with messagePlainText and characterCount and returns how many
 * leading ones fit; evidenceText makes the cut that this sizing assumes. previousOutputText and
 * evidenceJSON produce the JSON texts that phase1UserPrompt has slots for, and rolloutSlug picks
 * the name from the model's answer. No state is kept between calls.
 */
#include "internal/longmemory/phase1_batch.h"

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/longmemory/memory_time.h"
#include "internal/longmemory/safe_name.h"

namespace velmar::longmemory {
namespace {

// What the request costs beyond the previous output and the messages: the system prompt, the
// user prompt's frame and the JSON of the evidence.
constexpr size_t kBatchFixedCharacters = 2706;
constexpr size_t kBatchCharactersPerMessage = 256;
constexpr size_t kCharactersPerToken = 4;

}  // namespace

size_t characterCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    char32_t rune = 0;
    // A length of 0 still moves one byte on, so the loop ends on malformed text too.
    const size_t length = base::utf8::DecodeRune(text, i, rune);
    i += length == 0 ? 1 : length;
  }
  return count;
}

std::string messagePlainText(const domain::Message& message) {
  std::string joined;
  for (const domain::ContentBlock& block : message.Content) {
    if (block.Type != domain::kContentText || base::TrimSpace(block.Text).empty()) continue;
    if (!joined.empty()) joined += '\n';
    // The block goes in untrimmed; only the ends of the joined text are trimmed at the end.
    joined += block.Text;
  }
  if (joined.empty() && message.ToolResult) joined = message.ToolResult->Content;
  return std::string(base::TrimSpace(joined));
}

std::string evidenceText(std::string_view plain_text) {
  // The kept length is in bytes and ends on a character boundary, so the substr below splits no
  // code point.
  const size_t kept = base::utf8::CharacterPrefixLength(plain_text, kEvidenceTextLimit);
  if (kept >= plain_text.size()) return std::string(plain_text);
  return std::string(plain_text.substr(0, kept)) + "…";
}

size_t freezePhase1Batch(const std::vector<domain::Message>& new_messages, std::string_view previous_output,
                         int64_t batch_tokens) {
  // Testing batch_tokens here also keeps a negative value from becoming a huge budget in the cast
  // below.
  if (new_messages.size() < 2 || batch_tokens < 1) return new_messages.size();
  const size_t budget = kCharactersPerToken * static_cast<size_t>(batch_tokens);
  size_t total = characterCount(previous_output) + kBatchFixedCharacters;
  size_t taken = 0;
  for (const domain::Message& message : new_messages) {
    // The cap mirrors evidenceText: a message of 1,000,000 characters costs 6000 + 256 = 6256.
    total +=
        std::min(characterCount(messagePlainText(message)), kEvidenceTextLimit) + kBatchCharactersPerMessage;
    // A total equal to the budget still fits. Without the test on taken, an oversized first
    // message would give an empty batch.
    if (taken > 0 && total > budget) break;
    ++taken;
  }
  return taken;
}

std::string previousOutputText(const Rollout* rollout) {
  if (rollout == nullptr) return "null";
  base::Json object = base::Json::object();
  object["direct_human_message_ids"] = rollout->DirectHumanMessageIDs;
  object["raw_memory"] = rollout->RawMemory;
  object["rollout_id"] = rollout->ID;
  object["rollout_slug"] = rollout->RolloutSlug;
  object["rollout_summary"] = rollout->RolloutSummary;
  object["source_revision"] = rollout->SourceRevision;
  return base::EncodeJson(object);
}

std::string evidenceJSON(const std::vector<ExtractionEvidence>& evidence) {
  base::Json array = base::Json::array();
  for (const ExtractionEvidence& item : evidence) {
    base::Json element = base::Json::object();
    element["id"] = item.ID;
    element["role"] = item.Role;
    element["source_kind"] = item.SourceKind;
    element["content"] = item.Content;
    array.push_back(std::move(element));
  }
  return base::EncodeJson(array);
}

std::string rolloutSlug(std::string_view answer_slug, const Rollout* previous, base::Time scan_time) {
  // An answer without Latin letters or digits folds to an empty slug and falls through.
  std::string slug = safeName(answer_slug);
  if (!slug.empty()) return slug;
  if (previous != nullptr) return previous->RolloutSlug;
  const std::string date = memoryTimeText(scan_time).substr(0, 10);  // "YYYY-MM-DD"
  return "memory-" + base::ReplaceAll(date, "-", "");
}

}  // namespace velmar::longmemory
