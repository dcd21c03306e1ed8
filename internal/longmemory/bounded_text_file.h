// Reading a memory file that an agent wrote: a plain file (not a link, not a folder) of at most a
// given size that holds text. Phase two's validation, the memory tools and the inspection read
// memory files this way, so a file the agent made huge or binary never reaches memory or a prompt.
//
// Errors: the lookup's failure as the system words it ("lstat <path>: no such file or
// directory"); "长期记忆文件无效或过大: <path>" for anything but a plain file within the limit;
// the read's failure; "长期记忆文件不是文本: <path>" for a file holding a zero byte.
// Thread-safety: a pure function of the file system.
#pragma once

#include <cstdint>
#include <string>

#include "internal/base/result.h"

namespace velmar::longmemory {

base::Result<std::string> readBoundedTextFile(const std::string& path, int64_t limit);

}  // namespace velmar::longmemory
