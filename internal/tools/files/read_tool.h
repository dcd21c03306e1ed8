// The "read" tool: a numbered slice of a text file, or a listing when the path names a folder.
//
// In "default" mode it reaches the conversation's folders, the outside paths the run was granted,
// and any local file the user attached to the conversation (a "local_file_path" block of one of its
// messages, matched exactly: letter case counts); another outside path ends in a permission request.
// In full access it reads any local path. Relative paths are taken against the workspace folder and
// never matched against attachments. The conversation's messages are read through the conversation
// store the tool takes when it is constructed; built without one, it finds no attachment.
//
// Every failure is an error, never an IsError result: the sandbox's and the permission request
// (permission_required.h), "校验本地文件授权失败: <cause>" when the conversation's messages cannot be
// listed, "该绝对路径不在授权项目目录内，也不是当前会话明确附带的本地文件", the file system's, and those of
// file_range.h. Nothing is changed on disk, and no lock is taken: a read may see a file before,
// during or after a concurrent edit.
//
// Thread-safety: the tool keeps no state; calls may run at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/store/conversation_store.h"
#include "internal/toolapi/tool.h"

namespace velmar::tools::files {

class ReadTool final : public toolapi::Tool {
 public:
  explicit ReadTool(std::shared_ptr<store::ConversationStore> conversations = nullptr)
      : conversations_(std::move(conversations)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::ConversationStore> conversations_;
};

// The canonical path the call may read, as described above; conversations may be null (no file is
// attached then).
base::Result<std::string> resolveReadablePath(const base::Context& ctx, std::string_view path,
                                              store::ConversationStore* conversations,
                                              const toolapi::Execution& execution);

// Whether path, taken against the workspace folder alone, names an existing folder; any failure
// answers no.
bool requestedReadPathIsDirectory(std::string_view path, const toolapi::Execution& execution);

// Whether the two paths, cleaned lexically, are the same text. On this platform letter case counts.
bool sameReadPath(std::string_view a, std::string_view b);

// The listing of a folder (directory_listing.h, shown against the workspace folder) or the range of
// a file's lines (file_range.h).
base::Result<std::string> readResolvedFileRange(const base::Context& ctx, const std::string& path,
                                                int64_t offset, int64_t limit,
                                                const toolapi::Execution& execution);

}  // namespace velmar::tools::files
