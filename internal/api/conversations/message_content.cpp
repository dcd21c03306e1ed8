/*
 * Turns one posted message into content blocks in a single pass, the text first and the
 * attachments after it. The checks on the whole message run before any block is built. Those on a
 * single attachment run inside the loop, so the first bad one ends the call and drops the blocks
 * gathered so far.
 */
#include "internal/api/conversations/message_content.h"

#include <set>

#include "internal/base/text.h"
#include "internal/clipboardfiles/file_references.h"

namespace velmar::api::conversations {
namespace {

base::Error refusal(std::string text) { return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument); }

}  // namespace

base::Result<std::vector<domain::ContentBlock>> messageContent(std::string_view content,
                                                               const std::vector<Attachment>& attachments) {
  // Whitespace alone counts as nothing to send, but beside an attachment it passes and is kept
  // untrimmed: "  " with one image gives two blocks.
  if (base::TrimSpace(content).empty() && attachments.empty()) return base::Fail(refusal("请输入消息内容或添加附件"));
  if (attachments.size() > kMaxMessageAttachments) {
    return base::Fail(refusal("每条消息最多添加 " + std::to_string(kMaxMessageAttachments) + " 个图片或文件附件"));
  }
  std::vector<domain::ContentBlock> blocks;
  if (!content.empty()) blocks.push_back({.Type = std::string(domain::kContentText), .Text = std::string(content)});
  // Lives for one call and takes local files only, so the same image may repeat.
  std::set<std::string, std::less<>> file_keys;
  for (const Attachment& attachment : attachments) {
    if (attachment.Type == "image") {
      if (base::TrimSpace(attachment.DataURL).empty()) return base::Fail(refusal("图片附件内容为空"));
      blocks.push_back({.Type = std::string(domain::kContentImageURL), .ImageURL = attachment.DataURL});
    } else if (attachment.Type == clipboardfiles::kLocalFileType) {
      VELMAR_ASSIGN_OR_RETURN(clipboardfiles::FileReference file, clipboardfiles::Validate(attachment.Path));
      if (!file_keys.insert(clipboardfiles::PathKey(file.Path)).second) {
        return base::Fail(refusal("同一个本地文件不能重复添加：" + file.Name));
      }
      // The moves empty file's path and name, so this must follow the duplicate check, which reads
      // both.
      blocks.push_back({.Type = std::string(domain::kContentLocalFilePath),
                        .FilePath = std::move(file.Path),
                        .FileName = std::move(file.Name),
                        .FileSizeBytes = file.SizeBytes});
    } else {
      return base::Fail(refusal("不支持的附件类型：" + attachment.Type));
    }
  }
  return blocks;
}

}  // namespace velmar::api::conversations
