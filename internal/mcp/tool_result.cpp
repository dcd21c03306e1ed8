#include "internal/mcp/tool_result.h"

#include <string>
#include <vector>

#include "internal/base/base64.h"
#include "internal/base/text.h"
#include "internal/tools/shell/bash_tool.h"
#include "internal/tools/shell/limited_output_capture.h"
#include "internal/tools/shell/shell_spill_files.h"

namespace velmar::mcp {
namespace {

constexpr std::string_view kStructuredHeading = "结构化结果：";
constexpr std::string_view kFailedWithoutText = "插件工具执行失败。";
constexpr size_t kCapturePiece = size_t{64} << 10;

struct contentItem {
  std::string type;
  std::string text;
  std::string data;
  std::string mimeType;
};

constexpr auto JsonFields(std::type_identity<contentItem>) {
  using base::JsonField;
  return std::tuple{JsonField("type", &contentItem::type), JsonField("text", &contentItem::text),
                    JsonField("data", &contentItem::data), JsonField("mimeType", &contentItem::mimeType)};
}

struct callReply {
  std::vector<contentItem> content;
  bool isError = false;
};

constexpr auto JsonFields(std::type_identity<callReply>) {
  using base::JsonField;
  return std::tuple{JsonField("content", &callReply::content),
                    JsonField("isError", &callReply::isError)};
}

// The kept image, or nothing for an item that is skipped.
std::optional<domain::ContentBlock> imageBlock(const contentItem& item) {
  const std::string mime = base::LowerTrimmed(item.mimeType);
  if (item.data.size() > kMaxToolImageBase64 || !mime.starts_with("image/") || !isStandardBase64(item.data)) {
    return std::nullopt;
  }
  return domain::ContentBlock{.Type = std::string(domain::kContentImageURL),
                              .ImageURL = "data:" + mime + ";base64," + item.data};
}

}  // namespace

bool isStandardBase64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') compact.push_back(c);
  }
  return base::Base64Decode(compact).has_value();
}

base::Result<toolCallResult> parseToolCallResult(const std::optional<base::Json>& result) {
  if (!result) return base::Fail("unexpected end of JSON input");
  callReply reply;
  VELMAR_TRY(base::FromJson(*result, reply));

  toolCallResult out{.IsError = reply.isError};
  // A server may answer with any amount of text; the model gets it as it gets a command's output.
  tools::shell::limitedOutputCapture text(tools::shell::kShellOutputLimit, tools::shell::kShellOutputHeadTail,
                                          tools::shell::kShellOutputHeadTail, tools::shell::shellSpillFolder(),
                                          tools::shell::kShellSpillLimit);
  bool blank = true;
  bool spill_failed = false;  // as with a command: what comes after a failed spill write is dropped
  const auto append = [&](std::string_view piece) {
    if (blank && !base::TrimSpace(piece).empty()) blank = false;
    // In pieces the size of a pipe's reads, so that the capture never copies a whole text.
    for (size_t at = 0; at < piece.size() && !spill_failed; at += kCapturePiece) {
      spill_failed = !text.Write(piece.substr(at, kCapturePiece)).has_value();
    }
  };
  for (const contentItem& item : reply.content) {
    if (item.type == "text" && !item.text.empty()) {
      if (text.Total() > 0) append("\n");
      append(item.text);
    } else if (item.type == "image" && out.Images.size() < kMaxToolImages) {
      if (auto block = imageBlock(item)) out.Images.push_back(std::move(*block));
    }
  }
  // Printed from the reply as read, so the server's member order stays.
  if (result->is_object()) {
    if (auto structured = result->find("structuredContent"); structured != result->end() && !structured->is_null() &&
                                                             !(structured->is_object() && structured->empty())) {
      if (text.Total() > 0) append("\n\n" + std::string(kStructuredHeading) + "\n");
      append(base::EncodeJsonIndented(*structured));
    }
  }
  out.Text = out.IsError && blank ? std::string(kFailedWithoutText) : text.Result();
  return out;
}

}  // namespace velmar::mcp
