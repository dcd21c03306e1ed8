// Request content helpers the provider clients share: what a text-only model gets instead of
// images, and the prompt text for pasted local-file references.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "internal/domain/message.h"
#include "internal/llm/model.h"

namespace velmar::llm {

// The same request with every "image_url" block removed; a message that lost N images gets one text
// block at its end: "（该消息包含 N 张图片；当前模型类型设置为文本，图片未发送。）". The input is not
// changed.
Request WithoutImageInput(const Request& request);

// The prompt text for the "local_file_path" blocks whose path is not blank, or "" when there are
// none: a fixed instruction, a line feed, then the references as compact JSON
// ([{"path","name","sizeBytes"}], "<>&" escaped) inside <local_file_references> tags.
std::string LocalFileContext(const std::vector<domain::ContentBlock>& blocks);

}  // namespace velmar::llm
