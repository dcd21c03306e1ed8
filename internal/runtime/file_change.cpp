/*
 * Builds the event payload for a changed file from a tool call's arguments and result.
 * fileChangePayload picks path, new text and old text through firstText, which tries alternative
 * argument names in order, then passes them to summaryText and unifiedDiff, which bound the size
 * of what is sent.
 */
#include "internal/runtime/file_change.h"

#include <initializer_list>
#include <optional>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::runtime {
namespace {

constexpr size_t kSummaryLimit = 500;
constexpr size_t kDiffLineLimit = 240;

// The first of the keys whose value is a text, or nothing.
std::optional<std::string> firstText(const std::map<std::string, base::JsonValue>& arguments,
                                     std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = arguments.find(std::string(key));
    // A key whose value is not a text is passed over, but an empty text counts as found and ends
    // the search.
    if (it != arguments.end() && it->second.Get().is_string()) return it->second.Get().get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::string summaryText(std::string_view text, size_t limit) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.size() <= limit) return std::string(trimmed);
  // The second trim removes blanks left at the cut: "ab   cdef" with limit 5 gives "ab...". The
  // dots come on top of the limit, so a summary can be 503 bytes long for a limit of 500.
  std::string summary(base::TrimSpace(base::utf8::PrefixWithin(trimmed, limit)));
  return summary + "...";
}

std::string unifiedDiff(std::string_view path, std::string_view old_text, std::string_view new_text,
                        size_t line_limit) {
  if (base::TrimSpace(path).empty() || new_text.empty()) return "";
  // Only the emptiness test trims the path; the headers print it as given, so fileChangePayload
  // trims it beforehand.
  const std::string p(path);
  std::vector<std::string> lines = {"diff --git a/" + p + " b/" + p, "--- a/" + p, "+++ b/" + p};
  if (!old_text.empty()) {
    for (std::string_view line : base::Split(old_text, '\n')) lines.push_back("-" + std::string(line));
  }
  for (std::string_view line : base::Split(new_text, '\n')) lines.push_back("+" + std::string(line));
  // The three header lines count towards the limit. With 100 old and 200 new lines there are 303,
  // and a limit of 240 keeps the headers, all 100 removals and 137 additions, followed by the
  // marker.
  if (lines.size() > line_limit) {
    lines.resize(line_limit);
    lines.push_back("... (diff preview truncated)");
  }
  std::string diff;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) diff += '\n';
    diff += lines[i];
  }
  return diff;
}

base::AnyJson fileChangePayload(std::string_view run_id, std::string_view call_id, std::string_view tool_name,
                                const std::map<std::string, base::JsonValue>& arguments,
                                const domain::ToolResult& result) {
  const std::string path(base::TrimSpace(firstText(arguments, {"path", "file_path", "filePath"}).value_or("")));
  std::string new_text = firstText(arguments, {"content"}).value_or("");
  // Kept apart from the first lookup because firstText would stop at an empty "content" and never
  // reach the other names.
  if (new_text.empty()) new_text = firstText(arguments, {"new_string", "new_str", "new_text"}).value_or("");
  const bool edit = tool_name == "edit";
  const std::string old_text = edit ? firstText(arguments, {"old_string", "old_str", "old_text"}).value_or("") : "";
  return {{"runId", run_id},
          {"toolCallId", call_id},
          {"path", path},
          {"changeType", edit ? "edited" : "created_or_modified"},
          {"summary", summaryText(result.Content, kSummaryLimit)},
          {"diff", unifiedDiff(path, old_text, new_text, kDiffLineLimit)}};
}

}  // namespace velmar::runtime
