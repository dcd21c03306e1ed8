/*
 * Appends events as JSON lines to a trace file and turns text into a JSON value; failures to make
 * the folder, open or write are not reported to the caller.
 */
#include "cmd/velmar-pet/interaction_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/time.h"

namespace velmar::pet {

void InteractionTrace::Write(std::string_view event, const base::Json& data) const {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  if (ec) return;
  base::Json line = base::Json::object();
  line["data"] = data;
  line["event"] = std::string(base::TrimSpace(event));
  line["time"] = base::Time::Now().FormatRFC3339Nano();
  const std::string text = base::EncodeJson(line) + "\n";
  const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // With O_APPEND the line goes to the file's current end, so several writers do not overwrite
  // each other.
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
  close(fd);
}

base::Json traceDataFromText(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return nullptr;
  // Text that is not JSON is kept under "raw": hello becomes {"raw":"hello"}, while 12 stays the
  // number 12.
  if (auto parsed = base::ParseJson(trimmed)) return *parsed;
  base::Json raw = base::Json::object();
  raw["raw"] = std::string(trimmed);
  return raw;
}

}  // namespace velmar::pet
