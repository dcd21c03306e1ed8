/*
 * Turns an inbox entry and its producer's metadata into the JSON that announces the injection.
 * Metadata keys may come in several spellings, so the lookups take a list in order of preference,
 * and the first key present decides even when its value is unusable. An empty or null outcome for
 * the content, the source message ID and the source time then falls back to the entry's own
 * fields. The summary is derived from the content chosen that way, so the two agree.
 */
#include "internal/runtime/inbox_injection.h"

#include <array>
#include <utility>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::runtime {
namespace {

constexpr std::string_view kSystemMessageMarker = "<system message>";

// The array size must equal the number of rows. A larger size would add pairs of empty strings,
// and an entry with an empty source would then match one and get an empty title instead of the
// default.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTitles{{
    {"human_steer", "方向调整"},
    {"profile_change", "档案更新"},
    {"employee_message", "员工消息"},
    {"company_message", "跨公司消息"},
    {"social_group_message", "群聊消息"},
    {"social_group_members", "群成员快照"},
    {"schedule", "定时上下文"},
}};

// The value under the first of keys present in the metadata; null when none is.
base::AnyJson firstPresent(const std::map<std::string, base::JsonValue>& metadata,
                           std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    // A key that is present with a null value ends the search as well, so the caller cannot tell
    // it from an absent key and a later spelling is not tried.
    if (auto found = metadata.find(std::string(key)); found != metadata.end()) return found->second.Get();
  }
  return nullptr;
}

}  // namespace

// The view refers to a string literal, so it stays valid after the call.
std::string_view contextInjectedTitle(std::string_view source) {
  for (const auto& [known, title] : kTitles) {
    if (known == source) return title;
  }
  return "系统上下文";
}

std::string metadataString(const std::map<std::string, base::JsonValue>& metadata,
                           std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto found = metadata.find(std::string(key));
    if (found == metadata.end()) continue;
    const base::AnyJson& value = found->second.Get();
    // Stops at the first key present instead of trying the next: {"display_content": 5,
    // "displayContent": "x"} gives "", not "x".
    if (!value.is_string()) return "";
    return std::string(base::TrimSpace(value.get_ref<const std::string&>()));
  }
  return "";
}

std::string cleanInjectedContext(std::string_view text) {
  text = base::TrimSpace(text);
  // Trimming first lets the marker be found behind leading blanks. One marker is removed; a second
  // one right after it stays in the text.
  if (text.starts_with(kSystemMessageMarker)) text.remove_prefix(kSystemMessageMarker.size());
  return std::string(base::TrimSpace(text));
}

std::string injectedContextSummary(std::string_view text) {
  // Without a newline find returns npos, and substr then takes the whole text.
  std::string_view line = base::TrimSpace(text.substr(0, text.find('\n')));
  // The cut is a byte length that ends on a character boundary: for 130 characters of three bytes
  // it is 360, below the 390 of the line. A line of 120 characters or fewer is returned unchanged.
  const size_t cut = base::utf8::CharacterPrefixLength(line, kInjectedSummaryCharacters);
  if (cut >= line.size()) return std::string(line);
  return std::string(base::TrimSpace(line.substr(0, cut))) + "…";
}

base::AnyJson contextInjectedPayload(std::string_view batch_id, int64_t index, int64_t size,
                                     const domain::AgentInboxMessage& entry) {
  const auto& metadata = entry.Metadata;
  std::string content = metadataString(metadata, {"display_content", "displayContent"});
  // Display text that is missing, blank or not a string leaves content empty, and the entry's own
  // text is cleaned and used.
  if (content.empty()) content = cleanInjectedContext(entry.Content);
  std::string source_message_id =
      metadataString(metadata, {"source_message_id", "sourceMessageId", "message_id", "messageId"});
  if (source_message_id.empty()) source_message_id = entry.ID;
  // Kept as the JSON value it is, so a number such as 17 stays a number; null counts as absent.
  base::AnyJson source_created_at = firstPresent(metadata, {"source_created_at", "sourceCreatedAt"});
  if (source_created_at.is_null()) source_created_at = entry.CreatedAt.FormatRFC3339Nano();

  base::AnyJson payload{
      {"messageId", entry.ID},
      {"batchId", batch_id},
      {"batchIndex", index},
      {"batchSize", size},
      {"source", entry.Source},
      {"role", entry.Role},
      {"mode", entry.Mode},
      {"title", contextInjectedTitle(entry.Source)},
      {"summary", injectedContextSummary(content)},
      {"content", content},
      {"sourceMessageId", source_message_id},
      {"sourceCreatedAt", std::move(source_created_at)},
      {"channel", metadataString(metadata, {"channel"})},
      {"channelName", metadataString(metadata, {"group_name", "groupName", "channel_name", "channelName"})},
      {"senderKind", metadataString(metadata, {"sender_kind", "senderKind"})},
      {"senderId", metadataString(metadata, {"sender_id", "senderId"})},
      {"senderName", metadataString(metadata, {"sender_name", "senderName", "from_agent_name", "fromAgentName"})},
      {"senderAppearance", metadataString(metadata, {"sender_appearance", "senderAppearance"})},
      {"contentBlocks", base::ToAnyJson(base::ToJson(entry.ContentBlocks))},
  };
  // A null attachments value adds no key here, but it remains visible inside the metadata object
  // below.
  if (auto attachments = metadata.find("attachments"); attachments != metadata.end() && !attachments->second.IsNull()) {
    payload["attachments"] = attachments->second.Get();
  }
  if (!metadata.empty()) payload["metadata"] = base::ToAnyJson(metadata);
  return payload;
}

}  // namespace velmar::runtime
