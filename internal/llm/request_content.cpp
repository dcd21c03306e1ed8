/*
 * Adapts message content for models: one function replaces images with a note, the other describes
 * pasted local files as prompt text. Both build new values and leave their input alone. The file
 * references pass through a small record whose JsonFields table sets the key names and their
 * order.
 */
#include "internal/llm/request_content.h"

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::llm {
namespace {

struct LocalFilePromptReference {
  std::string Path;
  std::string Name;
  int64_t SizeBytes = 0;
};

constexpr auto JsonFields(std::type_identity<LocalFilePromptReference>) {
  using base::JsonField;
  return std::tuple{JsonField("path", &LocalFilePromptReference::Path),
                    JsonField("name", &LocalFilePromptReference::Name),
                    JsonField("sizeBytes", &LocalFilePromptReference::SizeBytes)};
}

}  // namespace

Request WithoutImageInput(const Request& request) {
  // Members are copied one by one, so a member added to Request comes out with its default value
  // unless it is copied here as well.
  Request out;
  out.Model = request.Model;
  out.ReasoningEffort = request.ReasoningEffort;
  out.Tools = request.Tools;
  out.Messages.reserve(request.Messages.size());
  for (const domain::Message& msg : request.Messages) {
    // Copying the whole message keeps its role, reasoning, tool calls and tool result; only the
    // content is rebuilt.
    domain::Message copy = msg;
    copy.Content.clear();
    int images = 0;
    for (const domain::ContentBlock& block : msg.Content) {
      if (block.Type == domain::kContentImageURL) {
        ++images;
        continue;
      }
      copy.Content.push_back(block);
    }
    // A message without images gets no note and stays equal to the input. One that held only
    // images ends up with the note as its sole block.
    if (images > 0) {
      copy.Content.push_back(domain::ContentBlock{.Type = std::string(domain::kContentText),
                                                  .Text = "（该消息包含 " + std::to_string(images) +
                                                          " 张图片；当前模型类型设置为文本，图片未发送。）"});
    }
    out.Messages.push_back(std::move(copy));
  }
  return out;
}

std::string LocalFileContext(const std::vector<domain::ContentBlock>& blocks) {
  std::vector<LocalFilePromptReference> refs;
  for (const domain::ContentBlock& block : blocks) {
    // Trimming serves only to detect a blank path; the path is stored as it was given.
    if (block.Type != domain::kContentLocalFilePath || base::TrimSpace(block.FilePath).empty()) continue;
    refs.push_back({block.FilePath, block.FileName, block.FileSizeBytes});
  }
  if (refs.empty()) return "";
  return "用户从桌面输入框粘贴了以下本地文件引用。需要文件内容时，先使用只读工具读取对应的精确绝对路径；未读"
         "取前不要声称已经查看，也不要据此访问父目录或写入文件。\n"
         "<local_file_references>" +
         base::ToJsonText(refs) + "</local_file_references>";
}

}  // namespace velmar::llm
