// The content of a chat message as the web UI posts it: its text and its attachments (pasted
// images as data URLs, local files by path) turned into the message's content blocks. Shared by the
// message, pending-input and turn rewrite endpoints.
//
// Errors: kInvalidArgument, with Chinese texts shown to the user as they are.
// Thread-safety: a pure function over the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"

namespace velmar::api::conversations {

// The most images and files of one message, counted together.
inline constexpr size_t kMaxMessageAttachments = 6;

struct Attachment {
  std::string Type;      // "image" or "local_file"
  std::string MimeType;  // informational
  std::string DataURL;   // an image's content
  std::string Path;      // a local file's absolute path
  std::string Name;      // informational
  int64_t SizeBytes = 0;  // informational
};

constexpr auto JsonFields(std::type_identity<Attachment>) {
  using base::JsonField;
  using A = Attachment;
  return std::tuple{JsonField("type", &A::Type),       JsonField("mimeType", &A::MimeType),
                    JsonField("dataUrl", &A::DataURL), JsonField("path", &A::Path),
                    JsonField("name", &A::Name),       JsonField("sizeBytes", &A::SizeBytes)};
}

// A "text" block with the content as posted (unless it is empty), then one block per attachment in
// order: "image_url" with the data URL as posted, "local_file_path" with the cleaned path, its name
// and size. Refusals, the first one found: a blank content without attachments
// "请输入消息内容或添加附件"; more than 6 attachments "每条消息最多添加 6 个图片或文件附件"; an image
// without data "图片附件内容为空"; a local file that clipboardfiles::Validate refuses, with its text;
// a file whose path key an earlier file of the message has "同一个本地文件不能重复添加：<name>"; any
// other type "不支持的附件类型：<type>".
base::Result<std::vector<domain::ContentBlock>> messageContent(std::string_view content,
                                                               const std::vector<Attachment>& attachments);

}  // namespace velmar::api::conversations
