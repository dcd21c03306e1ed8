/*
 * Estimates how many tokens a message list takes, shortens old tool results and writes a message
 * out as plain text. Pruning takes two steps: collectToolIDsToPrune picks the call ids of the
 * older results, and pruneToolResults returns a copy of the list in which truncateToolContent has
 * cut those results. compactionMessageMeasure bundles the estimate and the plain text for callers
 * that need them as functions. The functions that walk a message list check the context as they go
 * and return its error in place of a partial result.
 */
#include "internal/runtime/microcompact.h"

#include <algorithm>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/logging/encode.h"

namespace velmar::runtime {
namespace {

// Sizes are in bytes. The threshold must stay above twice the kept edge, or head and tail would
// overlap; at 501 bytes, 101 lie between them.
constexpr size_t kPruneAboveBytes = 500;
constexpr size_t kKeptEdgeBytes = 200;
// The first two and last two lines are kept, so from six lines on at least two are dropped.
constexpr size_t kLineCutFrom = 6;
constexpr int64_t kReasoningFreeBytes = 650;

// Appends the value recursively, strings without quotes or escapes. For example,
// {"b":["x",true],"a":null} becomes map[a:<nil> b:[x true]].
void appendPlainValue(const base::AnyJson& value, std::string& out) {
  switch (value.type()) {
    case base::AnyJson::value_t::string:
      out += value.get_ref<const std::string&>();
      return;
    case base::AnyJson::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    // All number kinds go through double, so an integer beyond 2^53 may be rounded.
    case base::AnyJson::value_t::number_integer:
    case base::AnyJson::value_t::number_unsigned:
    case base::AnyJson::value_t::number_float:
      // Arguments reach the model as JSON numbers, which the estimate reads as 64-bit floats.
      out += logging::FormatFloatText(value.get<double>());
      return;
    case base::AnyJson::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ' ';
        first = false;
        appendPlainValue(element, out);
      }
      out += ']';
      return;
    }
    case base::AnyJson::value_t::object: {
      out += "map[";
      bool first = true;
      for (const auto& [key, member] : value.items()) {  // keys are kept sorted
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendPlainValue(member, out);
      }
      out += ']';
      return;
    }
    default:
      out += "<nil>";
  }
}

// The byte length of the plain text form, without building it for the common kinds.
size_t plainValueLength(const base::JsonValue& value) {
  const base::AnyJson& json = value.Get();
  if (json.is_string()) return json.get_ref<const std::string&>().size();
  // The length of "<nil>", which appendPlainValue writes for null; the two must change together.
  if (json.is_null()) return 5;
  std::string text;
  appendPlainValue(json, text);
  return text.size();
}

// An image or file counts by the length of its URL, path and name strings, not by the size of what
// they point to.
size_t blockBytes(const domain::ContentBlock& block) {
  return block.Text.size() + block.ImageURL.size() + block.FilePath.size() + block.FileName.size();
}

// A missing or null member reads as empty, while another type clears well_formed. The flag is
// never set back to true, so one flag can cover several reads. The view points into item and must
// not outlive it.
std::string_view textMember(const base::AnyJson& item, const char* key, bool& well_formed) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return {};
  if (!it->is_string()) {
    well_formed = false;
    return {};
  }
  return it->get_ref<const std::string&>();
}

std::string joinLines(std::span<const std::string_view> lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string plainValueText(const base::JsonValue& value) {
  std::string text;
  appendPlainValue(value.Get(), text);
  return text;
}

// Found tells "no usable reasoning items" apart from "items that cost nothing". Blank, unparsable
// or non-array metadata gives the empty result.
CodexReasoningBytes estimateCodexReasoningBytes(const std::map<std::string, std::string>& provider_metadata) {
  auto entry = provider_metadata.find(std::string(kCodexReasoningItemsKey));
  if (entry == provider_metadata.end()) return {};
  const std::string_view text = base::TrimSpace(entry->second);
  if (text.empty()) return {};
  auto items = base::ParseAnyJson(text);
  if (!items || !items->is_array()) return {};
  CodexReasoningBytes counted;
  bool well_formed = true;
  for (const auto& item : *items) {
    if (item.is_null()) continue;
    // One malformed item discards the whole count, including what earlier items added; null items
    // are merely skipped.
    if (!item.is_object()) return {};
    const std::string_view type = textMember(item, "type", well_formed);
    const std::string_view content = textMember(item, "encrypted_content", well_formed);
    if (!well_formed) return {};
    if (type != "reasoning" || content.empty()) continue;
    counted.Found = true;
    // Three bytes for every four characters, the ratio of base64. The allowance is taken off each
    // item separately: 4000 characters give 3000 bytes, of which 2350 count, and an item of 650
    // bytes or fewer adds nothing.
    const int64_t decoded = static_cast<int64_t>(content.size()) * 3 / 4;
    if (decoded > kReasoningFreeBytes) counted.Bytes += decoded - kReasoningFreeBytes;
  }
  return counted;
}

base::Result<int64_t> estimateMessageTokens(const base::Context& ctx, std::span<const domain::Message> messages) {
  int64_t bytes = 0;
  for (const domain::Message& message : messages) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    for (const domain::ContentBlock& block : message.Content) bytes += static_cast<int64_t>(blockBytes(block));
    // Reasoning is counted once: from the metadata items if any were found, even at zero bytes,
    // and otherwise from the reasoning text.
    if (const CodexReasoningBytes reasoning = estimateCodexReasoningBytes(message.ProviderMetadata); reasoning.Found) {
      bytes += reasoning.Bytes;
    } else {
      bytes += static_cast<int64_t>(message.ReasoningContent.size());
    }
    if (message.ToolResult) bytes += static_cast<int64_t>(message.ToolResult->Content.size());
    for (const domain::ToolCall& call : message.ToolCalls) {
      if (auto err = ctx.Err()) return base::Fail(*err);
      bytes += static_cast<int64_t>(call.Name.size());
      for (const auto& [key, value] : call.Arguments) {
        if (auto err = ctx.Err()) return base::Fail(*err);
        bytes += static_cast<int64_t>(key.size() + plainValueLength(value));
      }
    }
  }
  // Four bytes to a token, plus one so that small lists do not round down to zero: 3 bytes give 1
  // and 8 bytes give 3. Only a list without any bytes gives 0.
  return bytes > 0 ? bytes / 4 + 1 : 0;
}

// Results come in message order, so the last ones are the newest and spare is how many of them
// stay untouched. A result without an id or of a tool not in tool_names does not use up a spare
// place.
base::Result<std::set<std::string, std::less<>>> collectToolIDsToPrune(
    const base::Context& ctx, std::span<const domain::Message> messages,
    const std::set<std::string, std::less<>>& tool_names, size_t spare) {
  // Views into the caller's messages; the ids that are returned are copied into the set.
  std::vector<std::string_view> collected;
  for (const domain::Message& message : messages) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    if (message.Role != domain::kRoleTool || !message.ToolResult) continue;
    const domain::ToolResult& result = *message.ToolResult;
    if (result.ToolCallID.empty() || !tool_names.contains(result.Name)) continue;
    collected.push_back(result.ToolCallID);
  }
  std::set<std::string, std::less<>> oldest;
  // Besides the early return, this keeps the unsigned subtraction below from wrapping around.
  if (spare >= collected.size()) return oldest;
  // With five collected and spare 2, the first three are chosen.
  for (size_t i = 0; i < collected.size() - spare; ++i) oldest.emplace(collected[i]);
  return oldest;
}

base::Result<std::vector<domain::Message>> pruneToolResults(const base::Context& ctx,
                                                            std::span<const domain::Message> messages,
                                                            const std::set<std::string, std::less<>>& call_ids) {
  std::vector<domain::Message> pruned;
  pruned.reserve(messages.size());
  for (const domain::Message& message : messages) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    // Every message is copied before any check, so the result has the same length and order as the
    // input, which stays unchanged.
    pruned.push_back(message);
    if (message.Role != domain::kRoleTool || !message.ToolResult ||
        !call_ids.contains(message.ToolResult->ToolCallID)) {
      continue;
    }
    std::string shortened = truncateToolContent(message.ToolResult->Content);
    if (shortened == message.ToolResult->Content) continue;
    domain::Message& copy = pruned.back();
    copy.Content.clear();
    // The content blocks are replaced by a single text block that mirrors the shortened result.
    // This copies the text, so it has to come before the move below.
    if (!shortened.empty()) copy.Content.push_back({.Type = std::string(domain::kContentText), .Text = shortened});
    copy.ToolResult->Content = std::move(shortened);
  }
  return pruned;
}

std::string truncateToolContent(std::string_view content) {
  if (content.size() <= kPruneAboveBytes) return std::string(content);
  const std::vector<std::string_view> lines = base::Split(content, '\n');
  std::string marker = "\n...[已裁剪 " + std::to_string(content.size()) + " 字符, " + std::to_string(lines.size()) +
                       " 行]...\n";
  // With few lines, a single one may hold nearly all the text, so the cut goes by bytes.
  if (lines.size() < kLineCutFrom) {
    const std::string_view head = base::utf8::PrefixWithin(content, kKeptEdgeBytes);
    std::string_view tail = content.substr(content.size() - kKeptEdgeBytes);
    // The byte cut may fall inside a UTF-8 character; its leftover bytes are dropped, so the tail
    // can be slightly shorter than 200 bytes.
    tail.remove_prefix(base::utf8::CutHeadLength(tail));
    return std::string(head) + marker + std::string(tail);
  }
  const std::span<const std::string_view> all(lines);
  // Of six lines, 1, 2, 5 and 6 remain. They are kept whole, so long lines can leave the result
  // above the pruning threshold.
  return joinLines(all.first(2)) + marker + joinLines(all.last(2));
}

// A non-empty tool result is returned untrimmed and hides the content blocks. Otherwise the
// non-empty block texts are joined by line breaks and trimmed, so a message holding only images
// gives an empty string.
std::string messagePlainText(const domain::Message& message) {
  if (message.ToolResult && !message.ToolResult->Content.empty()) return message.ToolResult->Content;
  std::string text;
  for (const domain::ContentBlock& block : message.Content) {
    if (block.Text.empty()) continue;
    if (!text.empty()) text += '\n';
    text += block.Text;
  }
  return std::string(base::TrimSpace(text));
}

// Neither function holds state, so they can be called from several runs at once, as MessageMeasure
// demands.
MessageMeasure compactionMessageMeasure() {
  return {.EstimateTokens = [](const base::Context& ctx, const std::vector<domain::Message>& messages) {
            return estimateMessageTokens(ctx, messages);
          },
          .PlainText = messagePlainText};
}

}  // namespace velmar::runtime
